/*
 * The Groups dialog shows two single-selection lists whose rows display decoded text and keep the
 * engine's raw bytes under kNameRole; Join, Leave and double-clicks move the selected row between
 * them. RunGroupsCommand fetches both lists through engine_calls::Run, and the continuation it
 * returns opens the dialog. On accept, a second Run compares the user's list with the cache, joins
 * and leaves the differences, then refreshes the cache from the server.
 */
#include "desktop/prefs/groups_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/prefs/dialog_buttons.h"
#include "platform/com/com_ptr.h"
#include "platform/text/codepage.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/engine_lists.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

namespace {

// Rows keep the engine's bytes, so a name goes back exactly as it came.
constexpr int kNameRole = Qt::UserRole;

// Linear, case-insensitive membership test.
bool HasName(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& held) { return platform::AnsiEqualNoCase(held, name); });
}

void AddRow(QListWidget* list, const std::string& name) {
  // Shown text may not map back to the same bytes, hence the stored copy.
  auto* row = new QListWidgetItem(FromAnsi(name), list);
  row->setData(kNameRole, QByteArray::fromStdString(name));
}

QListWidget* CreateList(QWidget* parent, const char* id) {
  auto* list = new QListWidget(parent);
  list->setObjectName(id);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

}  // namespace

CGroupsDialog::CGroupsDialog(const std::vector<std::string>& all_groups, const std::vector<std::string>& my_groups,
                             QWidget* parent)
    : QDialog(parent) {
  setObjectName("142");
  setWindowTitle(text::kGroupsTitle);
  // Both lists must exist before CreateMoveButtons connects to them, and the buttons before
  // CreateLists may disable them.
  m_Mine = CreateList(this, "1028");
  m_Available = CreateList(this, "1029");
  auto* grid = new QGridLayout;
  auto* mine = new QLabel(text::kMyGroups, this);
  mine->setBuddy(m_Mine);
  auto* available = new QLabel(text::kAvailableGroups, this);
  available->setBuddy(m_Available);
  grid->addWidget(mine, 0, 0);
  grid->addWidget(available, 0, 2);
  grid->addWidget(m_Mine, 1, 0);
  grid->addLayout(CreateMoveButtons(), 1, 1);
  grid->addWidget(m_Available, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(CreateDialogButtons(this, text::kHelpGroups));
  CreateLists(all_groups, my_groups);
}

QLayout* CGroupsDialog::CreateMoveButtons() {
  m_Join = new QPushButton(text::kJoinButton, this);
  m_Join->setObjectName("1031");
  m_Leave = new QPushButton(text::kLeaveButton, this);
  m_Leave->setObjectName("1032");
  connect(m_Join, &QPushButton::clicked, this, [this] { Move(m_Available, m_Mine); });
  connect(m_Leave, &QPushButton::clicked, this, [this] { Move(m_Mine, m_Available); });
  connect(m_Available, &QListWidget::itemDoubleClicked, this, [this] { Move(m_Available, m_Mine); });
  connect(m_Mine, &QListWidget::itemDoubleClicked, this, [this] { Move(m_Mine, m_Available); });
  auto* column = new QVBoxLayout;
  column->addStretch();
  column->addWidget(m_Join);
  column->addWidget(m_Leave);
  column->addStretch();
  return column;
}

void CGroupsDialog::CreateLists(const std::vector<std::string>& all_groups, const std::vector<std::string>& my_groups) {
  for (const std::string& name : my_groups) AddRow(m_Mine, name);
  // A group in both lists shows only under My Groups.
  for (const std::string& name : all_groups)
    if (!HasName(my_groups, name)) AddRow(m_Available, name);
  m_Mine->setCurrentRow(0);
  m_Available->setCurrentRow(0);
  // The placeholder row carries no kNameRole data; disabling the list and both buttons keeps it
  // from being moved. Any rows in My Groups stay, but cannot be moved.
  if (all_groups.empty()) {
    m_Available->addItem(text::kNoGroups);
    m_Available->setEnabled(false);
    m_Join->setEnabled(false);
    m_Leave->setEnabled(false);
  }
}

std::vector<std::string> CGroupsDialog::MyGroups() const {
  std::vector<std::string> names;
  for (int i = 0; i < m_Mine->count(); ++i)
    names.push_back(m_Mine->item(i)->data(kNameRole).toByteArray().toStdString());
  return names;
}

void CGroupsDialog::Move(QListWidget* from, QListWidget* to) {
  QList<QListWidgetItem*> selected = from->selectedItems();
  // With nothing selected, a warning shows and focus returns to the source list.
  if (selected.isEmpty()) {
    user_alerts::ShowMessage(this, text::kNoGroupSelected, user_alerts::Severity::kWarning);
    from->setFocus();
    return;
  }
  // takeItem hands the row's ownership to the target list, where it is appended; single selection
  // means first() is the only one.
  to->addItem(from->takeItem(from->row(selected.first())));
  // Reselects the top row so the next Join or Leave has a selection.
  from->setCurrentRow(0);
}

void RunGroupsCommand(QWidget* parent, INote* note, CGroupNameList* cache,
                      const std::function<void(const QString&)>& add_local_message) {
  // The ComPtr keeps the engine alive across the worker call, and report is a copy, so the
  // caller's function may go away.
  engine_calls::Run(parent, [parent, engine = platform::ComPtr<INote>(note), cache,
                             report = add_local_message]() -> engine_calls::Continuation {
    std::vector<std::string> all_groups, my_groups;
    // true asks for every group and false for the subscribed ones; either failure yields only the
    // report.
    if (!FetchGroups(engine.Get(), true, &all_groups) || !FetchGroups(engine.Get(), false, &my_groups))
      return [report] { report(text::kGroupsUnavailable); };
    return [parent, engine, cache, report, all_groups = std::move(all_groups), my_groups = std::move(my_groups)] {
      CGroupsDialog dialog(all_groups, my_groups, parent);
      // exec is modal; Cancel ends the command with no engine calls.
      if (dialog.exec() != QDialog::Accepted) return;
      // The wanted list is copied out before the dialog is destroyed at the end of this
      // continuation.
      engine_calls::Run(parent, [engine, cache, report, wanted = dialog.MyGroups()]() -> engine_calls::Continuation {
        // Failures are not reported: the refreshed cache shows what the server holds.
        uint32_t code = 0;
        // Example: cache {A, B} and wanted {b, C} join only C, since b matches B regardless of
        // case. A failed join stops the joins, but the leaves below still run.
        for (const std::string& group : wanted)
          if (!cache->Contains(group) &&
              platform::FAILED(engine->GroupSubscribe(CBstr(FromAnsi(group)).get(), &code)))
            break;
        // Names() returns a copy, so the loop does not hold the cache's lock during engine calls;
        // continuing the example, only A is left.
        for (const std::string& group : cache->Names())
          if (!HasName(wanted, group) &&
              platform::FAILED(engine->GroupUnSubscribe(CBstr(FromAnsi(group)).get(), &code)))
            break;
        // An empty continuation means there is nothing more to do on success.
        if (cache->FetchSubscribed(engine.Get())) return {};
        return [report] { report(text::kGroupsUnavailable); };
      });
    };
  });
}
