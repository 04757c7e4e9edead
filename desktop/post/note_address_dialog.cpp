/*
 * Runs Note Address over two CAddressList objects the caller owns. The constructor builds three
 * lists and the move buttons, fills Groups and Users from available and To from chosen, then wires
 * the buttons and the double-clicks. Choose and Unchoose move one row between widgets and make the
 * same move in both CAddressList objects, so rows and lists stay in step. Each row keeps its kind
 * under kKindRole, and its text is parsed back with AddressFromDisplay to rebuild the entry. View
 * Group Members asks the engine off the window's thread and shows the answer once it returns.
 */
#include "desktop/post/note_address_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/post/group_members_dialog.h"
#include "platform/com/com_ptr.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/engine_lists.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

namespace {

// Each row remembers whether it is a group or a user; a placeholder row
// ("<no groups are available>") holds neither and cannot be selected.
constexpr int kKindRole = Qt::UserRole;

QListWidget* NewList(const char* id) {
  auto* list = new QListWidget;
  list->setObjectName(id);
  return list;
}

// With auto-default off, a move button that has the focus does not take over Enter.
QPushButton* NewButton(const char* id, const char* label) {
  auto* button = new QPushButton(label);
  button->setObjectName(id);
  button->setAutoDefault(false);
  return button;
}

QLabel* Label(const char* text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

// The kind is stored beside the text because the display form alone cannot tell a group named
// "R/D" from a user.
void AddRow(QListWidget* list, const AddressEntry& entry) {
  auto* item = new QListWidgetItem(FromAnsi(DisplayForm(entry)), list);
  item->setData(kKindRole, entry.type());
}

// Rebuilds the entry from the row's text and its stored kind. For a user, "a/b/c" splits at the
// first slash into user "a" and machine "b/c".
AddressEntry EntryOf(const QListWidgetItem* item) {
  return AddressFromDisplay(ToAnsi(item->text()), static_cast<uint16_t>(item->data(kKindRole).toUInt()));
}

// Only the first row is checked. A placeholder is its list's only row and has no kind. Such a list
// never gets a row back, because nothing of its kind was chosen.
bool HasEntries(const QListWidget* list) { return list->count() > 0 && list->item(0)->data(kKindRole).isValid(); }

// Returns null when nothing is selected. QListWidget defaults to single selection, so there is at
// most one selected row.
QListWidgetItem* SelectedRow(const QListWidget* list) {
  QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

// Fills a list with entries, or with the placeholder when there are none
// here and none chosen either.
void Fill(QListWidget* list, const std::vector<AddressEntry>& entries, size_t chosen, const char* placeholder) {
  // Available entries are listed in slot order.
  for (const AddressEntry& entry : entries) AddRow(list, entry);
  // An empty list still stays enabled when something of its kind is chosen, so Unchoose can put a
  // row back into it.
  if (entries.empty() && chosen == 0) {
    (new QListWidgetItem(placeholder, list))->setFlags(Qt::NoItemFlags);
    // Disabling the list also keeps the placeholder from taking focus or clicks.
    list->setEnabled(false);
  }
  // A list holding only the placeholder gets no current row.
  if (HasEntries(list)) list->setCurrentRow(0);
}

}  // namespace

// The order matters: FillLists needs the widgets that CreateControls makes, and UpdateButtons
// reads the filled lists.
CNoteAddressDialog::CNoteAddressDialog(INote* note, CAddressList* chosen, CAddressList* available, QWidget* parent)
    : QDialog(parent), m_Note(note), m_Chosen(chosen), m_Available(available) {
  setWindowTitle(text::kNoteAddressTitle);
  CreateControls();
  FillLists();
  ConnectControls();
  UpdateButtons();
}

void CNoteAddressDialog::CreateControls() {
  m_Users = NewList("1050");
  m_Groups = NewList("1047");
  m_To = NewList("1046");
  m_GroupTo = NewButton("1048", text::kGroupToButton);
  m_UserTo = NewButton("1052", text::kUserToButton);
  m_Remove = NewButton("1053", text::kRemoveButton);
  m_ViewMembers = NewButton("1051", text::kViewMembersButton);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  buttons->button(QDialogButtonBox::Help)->setObjectName("1049");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Help opens this dialog's own topic in the help file.
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelp(text::kHelpFile, text::kHelpNoteAddress); });

  auto* moves = new QVBoxLayout;
  moves->addStretch();
  moves->addWidget(m_UserTo);
  moves->addWidget(m_GroupTo);
  moves->addWidget(m_Remove);
  moves->addStretch();
  auto* grid = new QGridLayout(this);
  grid->addWidget(Label(text::kActiveUsersLabel, m_Users), 0, 0);
  grid->addWidget(m_Users, 1, 0);
  grid->addWidget(Label(text::kGroupsLabel, m_Groups), 2, 0);
  grid->addWidget(m_Groups, 3, 0);
  grid->addWidget(m_ViewMembers, 4, 0);
  // The move buttons span the rows of both source lists and sit between them and the To list.
  grid->addLayout(moves, 1, 1, 3, 1);
  grid->addWidget(Label(text::kToLabel, m_To), 0, 2);
  grid->addWidget(m_To, 1, 2, 4, 1);
  grid->addWidget(buttons, 5, 0, 1, 3);
}

void CNoteAddressDialog::FillLists() {
  Fill(m_Groups, m_Available->Entries(kAddressGroup), m_Chosen->GroupCount(), text::kNoGroupsAvailable);
  Fill(m_Users, m_Available->Entries(kAddressUser), m_Chosen->UserCount(), text::kNoUsersAvailable);
  // The To list shows chosen groups first, then users, each in slot order. This is the same order
  // Note Text's ShowChosen uses.
  for (uint16_t kind : {kAddressGroup, kAddressUser}) {
    for (const AddressEntry& entry : m_Chosen->Entries(kind)) AddRow(m_To, entry);
  }
  // On an empty To list, setCurrentRow(0) selects nothing.
  m_To->setCurrentRow(0);
}

void CNoteAddressDialog::ConnectControls() {
  // A double-click does the same as the matching button. The double-click has already selected the
  // row that Choose reads.
  connect(m_GroupTo, &QPushButton::clicked, this, [this] { Choose(m_Groups); });
  connect(m_UserTo, &QPushButton::clicked, this, [this] { Choose(m_Users); });
  connect(m_Remove, &QPushButton::clicked, this, &CNoteAddressDialog::Unchoose);
  connect(m_ViewMembers, &QPushButton::clicked, this, &CNoteAddressDialog::ViewGroupMembers);
  connect(m_Groups, &QListWidget::itemDoubleClicked, this, [this] { Choose(m_Groups); });
  connect(m_Users, &QListWidget::itemDoubleClicked, this, [this] { Choose(m_Users); });
  connect(m_To, &QListWidget::itemDoubleClicked, this, &CNoteAddressDialog::Unchoose);
}

void CNoteAddressDialog::Choose(QListWidget* source) {
  QListWidgetItem* item = SelectedRow(source);
  if (!item) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  AddressEntry entry = EntryOf(item);
  MoveRow(item, source, m_To);
  // The entry goes into the first free slot of chosen and leaves a free slot in available, which a
  // later Add there reuses.
  m_Chosen->Add(entry);
  m_Available->Remove(entry);
  UpdateButtons();
}

void CNoteAddressDialog::Unchoose() {
  QListWidgetItem* item = SelectedRow(m_To);
  if (!item) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  AddressEntry entry = EntryOf(item);
  // A row goes back by its stored kind, so a group such as "R/D" returns to Groups even though its
  // text looks like a user's.
  MoveRow(item, m_To, entry.type() == kAddressUser ? m_Users : m_Groups);
  m_Available->Add(entry);
  m_Chosen->Remove(entry);
  UpdateButtons();
}

void CNoteAddressDialog::ViewGroupMembers() {
  QListWidgetItem* item = SelectedRow(m_Groups);
  if (!item) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  // The continuation's UpdateButtons enables the button again, provided groups remain.
  m_ViewMembers->setEnabled(false);  // one question to the server at a time
  // The group name is copied into the call now, while the row is still the selected one.
  engine_calls::Run(this, [this, engine = platform::ComPtr<INote>(m_Note),
                           group = item->text()]() -> engine_calls::Continuation {
    std::vector<UserEntry> members;
    bool fetched = FetchGroupUsers(engine.Get(), group, &members);
    // The fetch runs in the first lambda. The returned continuation is what touches the dialog and
    // opens Group Members.
    return [this, group, fetched, members = std::move(members)] {
      UpdateButtons();
      // A failed call is an error and an empty group is a plain notice. Only a non-empty answer
      // opens Group Members, modally.
      if (!fetched) return user_alerts::ShowMessage(this, text::kNoGroupMembers, user_alerts::Severity::kError);
      if (members.empty()) return user_alerts::ShowMessage(this, text::kGroupHasNoMembers);
      CGroupMembersDialog(group, members, this).exec();
    };
  });
}

// Mimics a list box after a removal. The source selects the row above the one taken, or row 0 if
// the top row went: taking row 2 of three leaves row 1 current. The target selects its new row
// only if that row is now its only one.
void CNoteAddressDialog::MoveRow(QListWidgetItem* item, QListWidget* from, QListWidget* to) {
  int row = from->row(item);
  to->addItem(from->takeItem(row));
  if (from->count() > 0) from->setCurrentRow(std::max(row - 1, 0));
  if (to->count() == 1) to->setCurrentRow(0);
}

void CNoteAddressDialog::UpdateButtons() {
  bool groups = HasEntries(m_Groups);
  m_GroupTo->setEnabled(groups);
  m_ViewMembers->setEnabled(groups);
  m_UserTo->setEnabled(HasEntries(m_Users));
  // Remove depends only on the To list having rows. Group To and View Members share one test,
  // since both need a real group.
  m_Remove->setEnabled(m_To->count() > 0);
}
