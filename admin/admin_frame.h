// The frame of Quilladmin: its menus, its title after the list shown, and
// the start-up that logs the administrator in through Quillcore.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <functional>
#include <optional>

#include "admin/admin_view.h"
#include "platform/com/com_ptr.h"

class CAdminFrame : public QMainWindow {
  Q_OBJECT

 public:
  struct Engines {
    std::function<platform::ComPtr<INote>()> note;
    std::function<platform::ComPtr<IQuilladmin>()> admin;
    // The administrator's password, or nothing when the login was cancelled.
    std::function<std::optional<QString>(QWidget* parent)> password;
  };

  explicit CAdminFrame(Engines engines);
  ~CAdminFrame() override;

  // Engine, login dialog, network, login, first refresh. False (after
  // telling why) when the program has to end.
  bool Start();

  CAdminView* View() { return m_View; }
  QAction* Action(const QString& name) { return findChild<QAction*>(name); }

  // The login dialog, as the real program asks.
  static std::optional<QString> AskPassword(QWidget* parent);

 private:
  void CreateMenus();
  void OnKindChanged(ListKind kind);
  bool Fail(const char* message);

  Engines m_Engines;
  platform::ComPtr<INote> m_pNote;
  platform::ComPtr<IQuilladmin> m_pAdmin;
  bool m_LoggedIn = false;
  CAdminView* m_View;
  QAction *m_Groups = nullptr, *m_Users = nullptr, *m_Archive = nullptr, *m_Edit = nullptr;
};
