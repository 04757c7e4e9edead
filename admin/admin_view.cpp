/*
 * Shows one of the three lists in a tree widget and runs the administrator's commands on it.
 * Refresh and delete run on the shared CEngineThread through RunOnWorker, which marks the view
 * busy; their answers come back as closures that update m_Lists and the rows. Dialogs get the
 * CWorkerNote and CWorkerQuilladmin wrappers made in Attach, which are given WaitForWorker as
 * their way to wait for a call on the worker. Each command first checks the attached engines and
 * m_Busy. Signals tell the frame the shown kind, the activity text and whether the server
 * answered.
 */
#include "admin/admin_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QEventLoop>
#include <QKeyEvent>
#include <memory>

#include "admin/admin_strings.h"
#include "admin/dialogs/add_group_dialog.h"
#include "admin/dialogs/group_dialog.h"
#include "admin/dialogs/note_detail_dialog.h"
#include "admin/dialogs/server_config_dialog.h"
#include "admin/dialogs/user_dialog.h"
#include "admin/worker_engines.h"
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
  // A click sorts m_Lists and rebuilds every row, which moves the current item back to the first
  // row.
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    m_Lists.SortByColumn(m_Kind, column);
    Redraw();
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, &CAdminView::OnEdit);
  // Emits KindChanged before anyone is connected to it, so the frame calls its own handler by
  // hand.
  ShowList(ListKind::kGroups);
}

void CAdminView::Attach(INote* note, IQuilladmin* admin, CEngineThread* worker, const std::string& user,
                        const std::string& machine) {
  m_Note = note;
  m_Admin = admin;
  m_Worker = worker;
  // Both wrappers get this function, which runs their call on the worker and returns only after it
  // has finished.
  auto wait = [this](const std::function<void()>& call) { WaitForWorker(call); };
  m_DialogNote = platform::ComPtr<INote>(new CWorkerNote(note, wait));
  m_DialogAdmin = platform::ComPtr<IQuilladmin>(new CWorkerQuilladmin(admin, wait));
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
  // Rows come from data already loaded for that kind, so switching lists needs no server call.
  Redraw();
  emit KindChanged(kind);
}

void CAdminView::RunOnWorker(const char* doing, std::function<std::function<void()>()> call) {
  // While m_Busy is set, each command returns early, and the frame disables the server actions
  // when it sees Activity.
  m_Busy = true;
  viewport()->setCursor(Qt::BusyCursor);
  emit Activity(doing);
  // call runs on the worker and returns the closure that runs back on the view. Busy is cleared
  // before answer runs, so answer may start another call.
  m_Worker->Run(this, [this, call = std::move(call)] {
    std::function<void()> answer = call();
    return [this, answer = std::move(answer)] {
      m_Busy = false;
      viewport()->unsetCursor();
      emit Activity({});
      answer();
    };
  });
}

void CAdminView::WaitForWorker(const std::function<void()>& call) {
  // answered and loop live on this stack and are written by reference from the answer closure.
  // That is valid only because this function waits here until the closure has run.
  bool answered = false;
  QEventLoop loop;
  RunOnWorker(text::kWaiting, [call, &answered, &loop] {
    call();
    return [&answered, &loop] {
      answered = true;
      loop.quit();
    };
  });
  // Input would reach the dialog that waits (a second OK) or start a second call.
  if (!answered) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CAdminView::OnRefresh() {
  // A refresh before Attach, or while a call runs, is ignored.
  if (!m_Note || !m_Admin || m_Busy) return;
  RunOnWorker(text::kRefreshing, [this, note = m_Note, admin = m_Admin] {
    // The lists load into a fresh CAdminLists so that m_Lists is not touched on the worker. The
    // shared_ptr keeps it alive until the answer runs.
    auto loaded = std::make_shared<CAdminLists>();
    // All three loads run even after one fails, and each failed list arrives empty and replaces
    // the shown one.
    bool groups = loaded->LoadGroups(note), users = loaded->LoadUsers(admin), archive = loaded->LoadArchive(admin);
    return [this, loaded, groups, users, archive] {
      m_Lists.m_Groups = std::move(loaded->m_Groups);
      m_Lists.m_Users = std::move(loaded->m_Users);
      m_Lists.m_Archive = std::move(loaded->m_Archive);
      // The server counts as answering when any one of the three calls succeeded.
      emit ServerAnswered(groups || users || archive);
      if (!groups) user_alerts::ShowMessage(this, text::kGroupsLoadFailed, user_alerts::Severity::kError);
      if (!users) user_alerts::ShowMessage(this, text::kUsersLoadFailed, user_alerts::Severity::kError);
      if (!archive) user_alerts::ShowMessage(this, text::kArchiveLoadFailed, user_alerts::Severity::kError);
      Redraw();
    };
  });
}

void CAdminView::Redraw() {
  clear();
  for (size_t i = 0; i < m_Lists.Size(m_Kind); ++i) addTopLevelItem(new QTreeWidgetItem(m_Lists.Row(m_Kind, i)));
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
  setFocus();
}

int CAdminView::SelectedIndex() const {
  QList<QTreeWidgetItem*> selected = selectedItems();
  // Returns -1 when nothing is selected; with single selection, the first item is the only one.
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

QString CAdminView::RowName(int index) const {
  switch (m_Kind) {
    // index must be a valid row of the shown list. For example, user "ann" on machine "pc7" is
    // named "ann/pc7".
    case ListKind::kGroups: return FromAnsi(m_Lists.m_Groups[static_cast<size_t>(index)]);
    case ListKind::kUsers: {
      const UserEntry& u = m_Lists.m_Users[static_cast<size_t>(index)];
      return FromAnsi(u.user() + "/" + u.machine());
    }
    case ListKind::kArchive: {
      // A note is known by when and from whom it came, not by its number.
      const ArchiveSummary& s = m_Lists.m_Archive[static_cast<size_t>(index)];
      return ArchiveTimeText(s.time()) + "  " + FromAnsi(s.sender());
    }
  }
  return {};
}

void CAdminView::OnDelete() {
  if (!m_Admin || m_Busy) return;
  int index = SelectedIndex();
  if (index < 0) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  size_t at = static_cast<size_t>(index);
  if (m_Kind == ListKind::kUsers) {
    const UserEntry& u = m_Lists.m_Users[at];
    if (platform::AnsiEqualNoCase(u.user(), m_User) && platform::AnsiEqualNoCase(u.machine(), m_Machine))
      return user_alerts::ShowMessage(this, text::kCannotDeleteYourself, user_alerts::Severity::kWarning);
  }
  if (!user_alerts::AskYesNo(this, QString(text::kConfirmDelete).replace("%s", RowName(index)))) return;
  std::function<bool()> remove;
  const char* failure = text::kDeleteFailed;
  switch (m_Kind) {
    case ListKind::kGroups:
      // Each lambda captures the engine and the entry's key by value, because the row is erased
      // from m_Lists before the worker runs the lambda.
      remove = [admin = m_Admin, group = RowName(index)] {
        uint32_t code = 0;
        return platform::SUCCEEDED(admin->DeleteGroup(CBstr(group).get(), &code));
      };
      break;
    case ListKind::kUsers:
      remove = [admin = m_Admin, user = m_Lists.m_Users[at].user(), machine = m_Lists.m_Users[at].machine()] {
        uint32_t code = 0;
        return platform::SUCCEEDED(
            admin->DeleteNoteClient(CBstr(FromAnsi(machine)).get(), CBstr(FromAnsi(user)).get(), &code));
      };
      break;
    case ListKind::kArchive:
      remove = [admin = m_Admin, id = m_Lists.m_Archive[at].id()] {
        uint32_t code = 0;
        return platform::SUCCEEDED(admin->DeleteNoteArch(id, &code));
      };
      failure = text::kArchiveDeleteFailed;
      break;
  }
  // The row goes either way, at once: a refresh shows what the server still
  // holds.
  m_Lists.Remove(m_Kind, at);
  delete takeTopLevelItem(index);
  // Selects the row above the deleted one, or row 0 when the first row went. Deleting row 2
  // selects row 1; deleting row 0 of three selects the former row 1, now at 0.
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(std::max(index - 1, 0)));
  RunOnWorker(text::kDeleting, [this, remove, failure] {
    bool removed = remove();
    return [this, removed, failure] {
      // Updates the frame's connection label whether or not the delete succeeded.
      emit ServerAnswered(removed);
      if (!removed) user_alerts::ShowMessage(this, failure, user_alerts::Severity::kError);
    };
  });
}

void CAdminView::OnAdd() {
  if (!m_Admin || m_Busy) return;
  if (m_Kind == ListKind::kGroups) {
    std::string added;
    // On success, the new name is appended unsorted and the rows are rebuilt. Add does nothing on
    // the archive list.
    if (!RunAddGroupDialog(this, m_DialogAdmin.Get(), &added)) return;
    m_Lists.m_Groups.push_back(added);
    Redraw();
  } else if (m_Kind == ListKind::kUsers) {
    // A null entry asks the dialog to add a new user.
    UserDialogOutcome outcome = RunUserDialog(this, m_DialogNote.Get(), m_DialogAdmin.Get(), nullptr);
    if (!outcome.done) return;
    user_alerts::ShowMessage(this, text::kUserAdded);
    // The new row holds only the name, machine and admin flag; its other fields keep UserEntry
    // defaults until a refresh.
    UserEntry entry;
    entry.set_user(outcome.user);
    entry.set_machine(outcome.machine);
    entry.set_admin(outcome.admin ? 1 : 0);
    m_Lists.m_Users.push_back(entry);
    Redraw();
  }
}

void CAdminView::OnEdit() {
  if (!m_Admin || m_Busy) return;
  int index = SelectedIndex();
  if (index < 0) return user_alerts::ShowMessage(this, text::kNothingSelected, user_alerts::Severity::kWarning);
  size_t at = static_cast<size_t>(index);
  switch (m_Kind) {
    case ListKind::kGroups: RunGroupDialog(this, m_DialogNote.Get(), m_DialogAdmin.Get(), m_Lists.m_Groups[at]); break;
    case ListKind::kUsers: {
      // user refers into m_Lists. Only the admin flag is copied back, and only the Notes cell
      // (column 4) is redrawn.
      UserEntry& user = m_Lists.m_Users[at];
      UserDialogOutcome outcome = RunUserDialog(this, m_DialogNote.Get(), m_DialogAdmin.Get(), &user);
      if (!outcome.done) return;
      user_alerts::ShowMessage(this, text::kUserUpdated);
      if ((user.admin() != 0) == outcome.admin) return;
      user.set_admin(outcome.admin ? 1 : 0);
      topLevelItem(index)->setText(4, UserNotesText(user));
      break;
    }
    // Archive notes are opened read-only by their id.
    case ListKind::kArchive: RunNoteDetailDialog(this, m_DialogAdmin.Get(), m_Lists.m_Archive[at].id()); break;
  }
}

void CAdminView::OnServerPreferences() {
  if (!m_Admin || m_Busy) return;
  RunServerConfigDialog(this, m_DialogAdmin.Get());
}

void CAdminView::keyPressEvent(QKeyEvent* event) {
  // Enter edits, Insert adds and Delete deletes; any other key keeps the tree's own navigation.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return OnEdit();
    case Qt::Key_Insert: return OnAdd();
    case Qt::Key_Delete: return OnDelete();
    default: QTreeWidget::keyPressEvent(event);
  }
}
