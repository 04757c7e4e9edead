/*
 * Builds the main window around a list view, logs the administrator in on the engine worker, and
 * keeps the menus, title and status bar in step with the view. Start takes the note engine, then
 * AskAndLogIn asks for a password and hands InitNotes, the admin object's creation and Login to
 * m_Worker. The closure the worker returns runs OnLoginOutcome back on this object. A refused
 * login asks again, an engine failure closes the window, and success attaches the view to both
 * engines and refreshes it. m_State gates UpdateActions, while the view's KindChanged, Activity
 * and ServerAnswered signals drive the title, the status message and the connection label.
 */
#include "admin/admin_frame.h"

#include <QActionGroup>
#include <QMenuBar>
#include <QStatusBar>

#include "admin/admin_strings.h"
#include "admin/login_dialog.h"
#include "platform/machine.h"
#include "shared/config/client_settings.h"
#include "shared/crypto/password_cipher.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

CAdminFrame::CAdminFrame(Engines engines)
    : m_Engines(std::move(engines)), m_Worker(std::make_unique<CEngineThread>()) {
  // The view is created before CreateMenus, because the menu lambdas call m_View. CreateMenus must
  // run before OnKindChanged, which uses m_Groups, m_Users, m_Archive and m_Edit.
  m_View = new CAdminView(this);
  setCentralWidget(m_View);
  m_Connection = new QLabel(text::kNotLoggedIn);
  m_Connection->setObjectName("connection");
  m_Connection->setAccessibleName(text::kConnectionName);
  statusBar()->addPermanentWidget(m_Connection);
  CreateMenus();
  connect(m_View, &CAdminView::KindChanged, this, &CAdminFrame::OnKindChanged);
  connect(m_View, &CAdminView::Activity, this, &CAdminFrame::OnActivity);
  connect(m_View, &CAdminView::ServerAnswered, this, &CAdminFrame::OnServerAnswered);
  // The view's constructor already showed the groups list and emitted KindChanged before the
  // connection above existed. So the title, the checked View action and the Edit label are set
  // here by hand.
  OnKindChanged(ListKind::kGroups);
  // m_State is still kStarting here, so the server commands stay disabled until a login succeeds.
  UpdateActions();
  resize(900, 500);
}

// m_Worker goes first so that no worker call is still using the engine when it is logged out and
// shut down below. When Start found no note object, there is nothing to shut down.
CAdminFrame::~CAdminFrame() {
  m_Worker.reset();
  if (!m_pNote) return;
  // A login that ran at the end may have succeeded; its answer never came.
  if (m_State == State::kLoggedIn || m_State == State::kLoggingIn) m_pNote->Logout();
  m_pNote->ShutdownNotes();
}

// Returns nullopt when the dialog is cancelled or closed, otherwise the typed password. This is
// the shape that Engines::password expects.
std::optional<QString> CAdminFrame::AskPassword(QWidget* parent) {
  CLoginDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Password();
}

// Sets kEnded, which disables the server commands through UpdateActions, then tells the user. It
// returns false so that callers can write return Fail(...).
bool CAdminFrame::Fail(const char* message) {
  m_State = State::kEnded;
  m_Connection->setText(text::kNotLoggedIn);
  UpdateActions();
  user_alerts::ShowMessage(this, message, user_alerts::Severity::kError);
  return false;
}

// Used for failures found after Start has already returned true, so the window closes itself
// instead of leaving that to the caller.
void CAdminFrame::End(const char* message) {
  Fail(message);
  close();
}

bool CAdminFrame::Start() {
  m_pNote = m_Engines.note();
  if (!m_pNote) return Fail(text::kNoNoteObject);
  // The names are cut to 40 and 50 characters. The same strings are sent at login and later
  // compared in the view to refuse deleting the logged-in user.
  m_Machine = platform::ComputerName().substr(0, 40);
  m_User = platform::UserName().substr(0, 50);
  return AskAndLogIn();
}

bool CAdminFrame::AskAndLogIn() {
  std::optional<QString> password = m_Engines.password(this);
  // A cancelled dialog ends the attempt, on the first try or on a retry: the state becomes kEnded
  // and the caller gets false.
  if (!password) return Fail(text::kLoginFailed);
  // kLoggingIn also makes the destructor log out if the window closes while the worker runs the
  // login.
  m_State = State::kLoggingIn;
  m_Connection->setText(text::kLoggingIn);
  statusBar()->showMessage(text::kLoggingIn);
  UpdateActions();
  std::string log_file = CClientSettings::LogFile();
  bool verbose = CClientSettings::LogVerbose();
  // Each try starts the engine afresh, as it reads the server's name (which
  // the login dialog may have just corrected) at its start.
  m_Worker->Run(this, [this, note = m_pNote, admin = m_pAdmin, make_admin = m_Engines.admin, log_file, verbose,
                       machine = m_Machine, user = m_User, password = *password]() mutable {
    LoginOutcome outcome = LoginOutcome::kDone;
    CBstr version(text::kVersionText), log(FromAnsi(log_file));
    // An empty log file name is passed as a null log path, and verbose becomes 1 or 0.
    if (platform::FAILED(
            note->InitNotes(0, version.get(), log_file.empty() ? nullptr : log.get(), verbose ? 1 : 0, 0))) {
      outcome = LoginOutcome::kNoteInitFailed;
    } else if (!admin && !(admin = make_admin())) {
      outcome = LoginOutcome::kNoAdminObject;
    } else {
      CBstr machine_name(FromAnsi(machine)), user_name(FromAnsi(user)),
          encrypted(FromAnsi(EncryptPassword(ToAnsi(password))));
      int32_t status = 0;
      // status is filled by Login but not examined; only a FAILED result from the call counts as a
      // refusal. InitAdmin runs only after a successful login.
      if (platform::FAILED(note->Login(machine_name.get(), user_name.get(), encrypted.get(), 1, &status)))
        outcome = LoginOutcome::kRefused;
      else
        admin->InitAdmin(note.Get());
    }
    // admin travels back with the outcome, so an object made on this try is kept even when the
    // login was refused.
    return [this, outcome, admin, password] { OnLoginOutcome(outcome, admin, password); };
  });
  return true;
}

void CAdminFrame::OnLoginOutcome(LoginOutcome outcome, platform::ComPtr<IQuilladmin> admin, const QString& password) {
  statusBar()->clearMessage();
  // Storing a newly made admin object even after a refusal lets the next AskAndLogIn capture it.
  if (admin) m_pAdmin = admin;
  switch (outcome) {
    // Both engine failures go through End, which closes the window, because Start has already
    // returned true.
    case LoginOutcome::kNoteInitFailed: return End(text::kNoteInitFailed);
    case LoginOutcome::kNoAdminObject: return End(text::kNoAdminObject);
    case LoginOutcome::kRefused:
      // A wrong password or server name is the administrator's to correct.
      user_alerts::ShowMessage(this, text::kLoginRefused, user_alerts::Severity::kWarning);
      // A cancelled retry has already set kEnded and shown kLoginFailed through Fail, so only the
      // window remains to close.
      if (!AskAndLogIn()) close();
      return;
    case LoginOutcome::kDone: break;
  }
  m_State = State::kLoggedIn;
  m_Connection->setText(text::kConnected);
  // The view receives raw pointers. m_pNote and m_pAdmin keep the objects alive for as long as the
  // frame exists.
  m_View->Attach(m_pNote.Get(), m_pAdmin.Get(), m_Worker.get(), m_User, m_Machine);
  UpdateActions();
  m_View->OnRefresh();
  // The comparison uses the same ANSI conversion as the text that was encrypted and sent.
  if (ToAnsi(password) == kDefaultAdminPassword)
    user_alerts::ShowMessage(this, text::kDefaultPasswordInUse, user_alerts::Severity::kWarning);
}

void CAdminFrame::OnActivity(const QString& doing) {
  // An empty text means the view's call has finished. In both cases the actions are recomputed,
  // since the view's Busy flag has just changed.
  if (doing.isEmpty())
    statusBar()->clearMessage();
  else
    statusBar()->showMessage(doing);
  UpdateActions();
}

void CAdminFrame::OnServerAnswered(bool answered) {
  // Only the label changes; m_State stays kLoggedIn, so a server that does not answer leaves the
  // commands enabled.
  m_Connection->setText(answered ? text::kConnected : text::kNoAnswer);
}

// The commands that call the server wait for the login and for the call that
// runs; the lists and their views stay at hand.
void CAdminFrame::UpdateActions() {
  bool ready = m_State == State::kLoggedIn && !m_View->Busy();
  // Action finds each action by the object name set in CreateMenus, so these names must match
  // those given there.
  for (const char* name : {"add", "delete", "edit", "refresh", "preferences"}) Action(name)->setEnabled(ready);
}

void CAdminFrame::CreateMenus() {
  // Each action gets an object name so that Action and UpdateActions can find it later. The action
  // is returned for the few that are kept in members.
  auto add = [this](QMenu* menu, const char* name, const QString& label, auto slot) {
    QAction* action = menu->addAction(label);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "exit", "E&xit", [this] { close(); });

  QMenu* edit = menuBar()->addMenu("&Edit");
  // The Insert, Delete and Enter keys themselves are handled by the view's keyPressEvent.
  add(edit, "add", "&Add\tIns", [this] { m_View->OnAdd(); });
  add(edit, "delete", "&Delete\tDel", [this] { m_View->OnDelete(); });
  m_Edit = add(edit, "edit", text::kEditItem, [this] { m_View->OnEdit(); });

  QMenu* view = menuBar()->addMenu("&View");
  // The group makes the three View actions exclusive, so checking one in OnKindChanged unchecks
  // the others.
  auto* kinds = new QActionGroup(this);
  m_Groups = add(view, "groups", "&Groups", [this] { m_View->ShowList(ListKind::kGroups); });
  m_Users = add(view, "users", "&Users", [this] { m_View->ShowList(ListKind::kUsers); });
  m_Archive = add(view, "archive", "&Note Archive", [this] { m_View->ShowList(ListKind::kArchive); });
  for (QAction* a : {m_Groups, m_Users, m_Archive}) {
    a->setCheckable(true);
    kinds->addAction(a);
  }
  view->addSeparator();
  add(view, "refresh", "&Refresh", [this] { m_View->OnRefresh(); });

  QMenu* server = menuBar()->addMenu("&Server");
  add(server, "preferences", "&Preferences", [this] { m_View->OnServerPreferences(); });
  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "contents", "&Contents", [] { OpenHelp(text::kHelpFile, 0); });
  add(help, "guide", "&Resource Guide", [] { OpenHelp(text::kGuideFile, 0); });
}

void CAdminFrame::OnKindChanged(ListKind kind) {
  // Both arrays are indexed by the ListKind value, so they must stay in the enum's order: groups
  // 0, users 1, archive 2. For example, kUsers (1) gives the title "Quillet Administration -
  // Users" and checks m_Users.
  const char* names[] = {text::kGroupsList, text::kUsersList, text::kArchiveList};
  setWindowTitle(QString(text::kTitle) + " - " + names[static_cast<int>(kind)]);
  m_View->setAccessibleName(names[static_cast<int>(kind)]);
  QAction* checked[] = {m_Groups, m_Users, m_Archive};
  checked[static_cast<int>(kind)]->setChecked(true);
  // Archive notes open in a read-only detail dialog, so the Edit item is relabelled View Details
  // for that list.
  m_Edit->setText(kind == ListKind::kArchive ? text::kViewDetailsItem : text::kEditItem);
}
