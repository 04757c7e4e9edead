/*
 * Two-list editor whose rows carry an int key in a data role. AddRow places a row on either side,
 * the Add and Remove buttons call Move to shift selected rows across, and MemberKeys reads the
 * keys back from the member list. KeysMissingFrom gives the one-way difference of two key vectors,
 * which callers use to turn before and after key lists into leaves and joins.
 */
#include "admin/dialogs/member_lists.h"

#include <QGridLayout>
#include <QLabel>
#include <tuple>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/admin_strings.h"

namespace {

// AddRow writes the row key under this role and MemberKeys reads it back, so both must use the
// same role.
constexpr int kKeyRole = Qt::UserRole;

QListWidget* CreateList(QWidget* parent, const char* id) {
  auto* list = new QListWidget(parent);
  list->setObjectName(id);
  // Extended selection lets shift and ctrl pick several rows so one button press moves them all.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

QPushButton* CreateButton(QWidget* parent, const char* id, const char* label) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(id);
  return button;
}

}  // namespace

CMemberLists::CMemberLists(const char* members_label, const char* others_label, QWidget* parent) : QWidget(parent) {
  m_Members = CreateList(this, "members");
  m_Others = CreateList(this, "others");
  QPushButton* add = CreateButton(this, "add", text::kAddMemberButton);
  QPushButton* remove = CreateButton(this, "remove", text::kRemoveMemberButton);
  // Add pulls rows from the others list into members; Remove sends them back.
  connect(add, &QPushButton::clicked, this, [this] { Move(m_Others, m_Members); });
  connect(remove, &QPushButton::clicked, this, [this] { Move(m_Members, m_Others); });

  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // Each list is named by its label, for the keyboard and screen readers.
  for (auto [label, list, column] : {std::tuple{members_label, m_Members, 0}, std::tuple{others_label, m_Others, 2}}) {
    auto* caption = new QLabel(label, this);
    // The buddy makes the label's mnemonic move focus to its list.
    caption->setBuddy(list);
    list->setAccessibleName(caption->text());
    grid->addWidget(caption, 0, column);
  }
  grid->addWidget(m_Members, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(m_Others, 1, 2);
}

void CMemberLists::AddRow(const QString& text, int key, bool member) {
  auto* row = new QListWidgetItem(text, member ? m_Members : m_Others);
  row->setData(kKeyRole, key);
}

std::vector<int> CMemberLists::MemberKeys() const {
  std::vector<int> keys;
  for (int i = 0; i < m_Members->count(); ++i) keys.push_back(m_Members->item(i)->data(kKeyRole).toInt());
  return keys;
}

// selectedItems returns a list built before the loop, so taking rows out of from does not disturb
// it; each row is appended at the end of to and deselected so no selection is carried over.
void CMemberLists::Move(QListWidget* from, QListWidget* to) {
  for (QListWidgetItem* row : from->selectedItems()) {
    to->addItem(from->takeItem(from->row(row)));
    row->setSelected(false);
  }
}

// Keeps the order of keys and any duplicates in it; each key is a linear search of other.
std::vector<int> KeysMissingFrom(const std::vector<int>& keys, const std::vector<int>& other) {
  std::vector<int> missing;
  for (int key : keys)
    if (std::find(other.begin(), other.end(), key) == other.end()) missing.push_back(key);
  return missing;
}
