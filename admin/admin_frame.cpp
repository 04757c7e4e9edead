#include "admin/admin_frame.h"

#include <QActionGroup>
#include <QMenuBar>
#include <QTimer>

#include "admin/admin_strings.h"
#include "admin/dialogs/server_config_dialog.h"
#include "admin/login_dialog.h"
#include "platform/machine.h"
#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"
#include "shared/crypto/password_cipher.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

CAdminFrame::CAdminFrame(Engines engines) : m_Engines(std::move(engines)) {
  m_View = new CAdminView(this);
  setCentralWidget(m_View);
  CreateMenus();
  connect(m_View, &CAdminView::KindChanged, this, &CAdminFrame::OnKindChanged);
  OnKindChanged(ListKind::kGroups);
  resize(900, 500);
}

CAdminFrame::~CAdminFrame() {
  if (!m_pNote) return;
  if (m_LoggedIn) m_pNote->Logout();
  m_pNote->ShutdownNotes();
}

std::optional<QString> CAdminFrame::AskPassword(QWidget* parent) {
  CLoginDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Password();
}

bool CAdminFrame::Fail(const char* message) {
  user_alerts::ShowMessage(this, message, user_alerts::Severity::kError);
  return false;
}

bool CAdminFrame::Start() {
  const CRegistryValues client(kClientKey);
  std::string log_file = client.ReadText("LogFile", 512);
  int32_t verbose = client.ReadNumber("LogVerbose");
  m_pNote = m_Engines.note();
  if (!m_pNote) return Fail(text::kNoNoteObject);
  CBstr version(text::kVersionText), log(FromAnsi(log_file));
  std::string machine = platform::ComputerName().substr(0, 40), user = platform::UserName().substr(0, 50);
  CBstr machine_name(FromAnsi(machine)), user_name(FromAnsi(user));
  std::optional<QString> password;
  // A wrong password or server name is the administrator's to correct: the
  // dialog comes back until a login succeeds or it is cancelled. Each try
  // starts the engine afresh, as the server name is read at its start.
  for (;;) {
    password = m_Engines.password(this);
    if (!password) return Fail(text::kLoginFailed);
    if (platform::FAILED(m_pNote->InitNotes(0, version.get(), log_file.empty() ? nullptr : log.get(),
                                            verbose == 1 ? 1 : 0, 0)))
      return Fail(text::kNoteInitFailed);
    if (!m_pAdmin) m_pAdmin = m_Engines.admin();
    if (!m_pAdmin) return Fail(text::kNoAdminObject);
    CBstr encrypted(FromAnsi(EncryptPassword(ToAnsi(*password))));
    int32_t status = 0;
    if (platform::SUCCEEDED(m_pNote->Login(machine_name.get(), user_name.get(), encrypted.get(), 1, &status))) break;
    user_alerts::ShowMessage(this, text::kLoginRefused, user_alerts::Severity::kWarning);
  }
  m_LoggedIn = true;
  m_pAdmin->InitAdmin(m_pNote.Get());
  m_View->Attach(m_pNote.Get(), m_pAdmin.Get(), user, machine);
  QTimer::singleShot(0, m_View, &CAdminView::OnRefresh);
  if (ToAnsi(*password) == kDefaultAdminPassword)
    user_alerts::ShowMessage(this, text::kDefaultPasswordInUse, user_alerts::Severity::kWarning);
  return true;
}

void CAdminFrame::CreateMenus() {
  auto add = [this](QMenu* menu, const char* name, const QString& label, auto slot) {
    QAction* action = menu->addAction(label);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "exit", "E&xit", [this] { close(); });

  QMenu* edit = menuBar()->addMenu("&Edit");
  add(edit, "add", "&Add\tIns", [this] { m_View->OnAdd(); });
  add(edit, "delete", "&Delete\tDel", [this] { m_View->OnDelete(); });
  m_Edit = add(edit, "edit", text::kEditItem, [this] { m_View->OnEdit(); });

  QMenu* view = menuBar()->addMenu("&View");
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
  add(server, "preferences", "&Preferences", [this] {
    if (m_pAdmin) RunServerConfigDialog(this, m_pAdmin.Get());
  });
  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "contents", "&Contents", [] { OpenHelp(text::kHelpFile, 0); });
  add(help, "guide", "&Resource Guide", [] { OpenHelp(text::kGuideFile, 0); });
}

void CAdminFrame::OnKindChanged(ListKind kind) {
  const char* names[] = {text::kGroupsList, text::kUsersList, text::kArchiveList};
  setWindowTitle(QString(text::kTitle) + " - " + names[static_cast<int>(kind)]);
  QAction* checked[] = {m_Groups, m_Users, m_Archive};
  checked[static_cast<int>(kind)]->setChecked(true);
  m_Edit->setText(kind == ListKind::kArchive ? text::kViewDetailsItem : text::kEditItem);
}
