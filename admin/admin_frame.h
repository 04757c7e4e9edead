// The frame of Quilladmin: its menus, its title after the list shown, the
// connection state in its status bar, and the start-up that logs the
// administrator in through Quillcore on the engine worker.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

#include "admin/admin_view.h"
#include "platform/com/com_ptr.h"
#include "shared/gui/engine_thread.h"

class CAdminFrame : public QMainWindow {
  Q_OBJECT

 public:
  struct Engines {
    std::function<platform::ComPtr<INote>()> note;
    std::function<platform::ComPtr<IQuilladmin>()> admin;
    // The administrator's password, or nothing when the login was cancelled.
    std::function<std::optional<QString>(QWidget* parent)> password;
  };
  enum class State { kStarting, kLoggingIn, kLoggedIn, kEnded };

  explicit CAdminFrame(Engines engines);
  ~CAdminFrame() override;

  // Engine and login dialog; the login itself then runs on the worker, and
  // a refused one asks again. False (after telling why) when the program has
  // to end at once; a later end closes the window.
  bool Start();
  State CurrentState() const { return m_State; }

  CAdminView* View() { return m_View; }
  QAction* Action(const QString& name) { return findChild<QAction*>(name); }
  QLabel* ConnectionLabel() { return m_Connection; }

  // The login dialog, as the real program asks.
  static std::optional<QString> AskPassword(QWidget* parent);

 private:
  enum class LoginOutcome { kNoteInitFailed, kNoAdminObject, kRefused, kDone };

  void CreateMenus();
  void OnKindChanged(ListKind kind);
  void OnActivity(const QString& doing);
  void OnServerAnswered(bool answered);
  void UpdateActions();
  // Asks for the password and logs in with it on the worker.
  bool AskAndLogIn();
  void OnLoginOutcome(LoginOutcome outcome, platform::ComPtr<IQuilladmin> admin, const QString& password);
  bool Fail(const char* message);
  void End(const char* message);

  Engines m_Engines;
  platform::ComPtr<INote> m_pNote;
  platform::ComPtr<IQuilladmin> m_pAdmin;
  State m_State = State::kStarting;
  std::string m_User, m_Machine;
  // Declared after the objects it calls, so it goes first and waits for its call.
  std::unique_ptr<CEngineThread> m_Worker;
  CAdminView* m_View;
  QLabel* m_Connection;
  QAction *m_Groups = nullptr, *m_Users = nullptr, *m_Archive = nullptr, *m_Edit = nullptr;
};
