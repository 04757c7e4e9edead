#include "admin/admin_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include "admin/admin_strings.h"
#include "admin/dialogs/add_group_dialog.h"
#include "admin/dialogs/group_dialog.h"
#include "admin/dialogs/note_detail_dialog.h"
#include "admin/dialogs/user_dialog.h"
#include "platform/text/codepage.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/user_alerts.h"

CAdminView::CAdminView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("list");
  setRootIsDecorated(false);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    m_Lists.SortByColumn(m_Kind, column);
    Redraw();
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, &CAdminView::OnEdit);
  ShowList(ListKind::kGroups);
}

void CAdminView::Attach(INote* note, IQuilladmin* admin, const std::string& user, const std::string& machine) {
  m_Note = note;
  m_Admin = admin;
  m_User = user;
  m_Machine = machine;
}

void CAdminView::ShowList(ListKind kind) {
  m_Kind = kind;
  QStringList columns = CAdminLists::Columns(kind);
  setColumnCount(static_cast<int>(columns.size()));
  setHeaderLabels(columns);
  std::vector<int> widths = CAdminLists::ColumnWidths(kind);
  for (size_t i = 0; i < widths.size(); ++i) setColumnWidth(static_cast<int>(i), widths[i]);
  Redraw();
  emit KindChanged(kind);
}

void CAdminView::OnRefresh() {
  if (!m_Note || !m_Admin) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool groups = m_Lists.LoadGroups(m_Note), users = m_Lists.LoadUsers(m_Admin),
       archive = m_Lists.LoadArchive(m_Admin);
  QApplication::restoreOverrideCursor();
  if (!groups) user_alerts::ShowMessage(this, text::kGroupsLoadFailed, user_alerts::Severity::kError);
  if (!users) user_alerts::ShowMessage(this, text::kUsersLoadFailed, user_alerts::Severity::kError);
  if (!archive) user_alerts::ShowMessage(this, text::kArchiveLoadFailed, user_alerts::Severity::kError);
  Redraw();
}

void CAdminView::Redraw() {
  clear();
  for (size_t i = 0; i < m_Lists.Size(m_Kind); ++i) addTopLevelItem(new QTreeWidgetItem(m_Lists.Row(m_Kind, i)));
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
  setFocus();
}

int CAdminView::SelectedIndex() const {
  QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

QString CAdminView::RowName(int index) const {
  switch (m_Kind) {
    case ListKind::kGroups: return FromAnsi(m_Lists.groups[static_cast<size_t>(index)]);
    case ListKind::kUsers: {
      const UserEntry& u = m_Lists.users[static_cast<size_t>(index)];
      return FromAnsi(u.user() + "/" + u.machine());
    }
    case ListKind::kArchive: {
      // A note is known by when and from whom it came, not by its number.
      const ArchiveSummary& s = m_Lists.archive[static_cast<size_t>(index)];
      return ArchiveTimeText(s.time()) + "  " + FromAnsi(s.sender());
    }
  }
  return {};
}

void CAdminView::OnDelete() {
  int index = SelectedIndex();
  if (index < 0) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  uint32_t code = 0;
  size_t at = static_cast<size_t>(index);
  if (m_Kind == ListKind::kUsers) {
    const UserEntry& u = m_Lists.users[at];
    if (platform::AnsiEqualNoCase(u.user(), m_User) && platform::AnsiEqualNoCase(u.machine(), m_Machine))
      return user_alerts::ShowMessage(this, text::kCannotDeleteYourself, user_alerts::Severity::kWarning);
  }
  if (!user_alerts::AskYesNo(this, QString(text::kConfirmDelete).replace("%s", RowName(index)))) return;
  switch (m_Kind) {
    case ListKind::kGroups:
      if (platform::FAILED(m_Admin->DeleteGroup(CBstr(RowName(index)).get(), &code)))
        user_alerts::ShowMessage(this, text::kDeleteFailed, user_alerts::Severity::kError);
      break;
    case ListKind::kUsers: {
      const UserEntry& u = m_Lists.users[at];
      if (platform::FAILED(
              m_Admin->DeleteNoteClient(CBstr(FromAnsi(u.machine())).get(), CBstr(FromAnsi(u.user())).get(), &code)))
        user_alerts::ShowMessage(this, text::kDeleteFailed, user_alerts::Severity::kError);
      break;
    }
    case ListKind::kArchive:
      if (platform::FAILED(m_Admin->DeleteNoteArch(m_Lists.archive[at].id(), &code)))
        user_alerts::ShowMessage(this, text::kArchiveDeleteFailed, user_alerts::Severity::kError);
      break;
  }
  // The row goes either way: a refresh shows what the server still holds.
  m_Lists.Remove(m_Kind, at);
  delete takeTopLevelItem(index);
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(std::max(index - 1, 0)));
}

void CAdminView::OnAdd() {
  if (!m_Admin) return;
  if (m_Kind == ListKind::kGroups) {
    std::string added;
    if (!RunAddGroupDialog(this, m_Admin, &added)) return;
    m_Lists.groups.push_back(added);
    Redraw();
  } else if (m_Kind == ListKind::kUsers) {
    UserDialogOutcome outcome = RunUserDialog(this, m_Note, m_Admin, nullptr);
    if (!outcome.done) return;
    user_alerts::ShowMessage(this, text::kUserAdded);
    UserEntry entry;
    entry.set_user(outcome.user);
    entry.set_machine(outcome.machine);
    entry.set_admin(outcome.admin ? 1 : 0);
    m_Lists.users.push_back(entry);
    Redraw();
  }
}

void CAdminView::OnEdit() {
  int index = SelectedIndex();
  if (index < 0) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  size_t at = static_cast<size_t>(index);
  switch (m_Kind) {
    case ListKind::kGroups: RunGroupDialog(this, m_Note, m_Admin, m_Lists.groups[at]); break;
    case ListKind::kUsers: {
      UserEntry& user = m_Lists.users[at];
      UserDialogOutcome outcome = RunUserDialog(this, m_Note, m_Admin, &user);
      if (!outcome.done) return;
      user_alerts::ShowMessage(this, text::kUserUpdated);
      if ((user.admin() != 0) == outcome.admin) return;
      user.set_admin(outcome.admin ? 1 : 0);
      topLevelItem(index)->setText(4, UserNotesText(user));
      break;
    }
    case ListKind::kArchive: RunNoteDetailDialog(this, m_Admin, m_Lists.archive[at].id()); break;
  }
}

void CAdminView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return OnEdit();
    case Qt::Key_Insert: return OnAdd();
    case Qt::Key_Delete: return OnDelete();
    default: QTreeWidget::keyPressEvent(event);
  }
}
