// The frame of Quillet: its menus and accelerators, the notification-area
// icon, hiding to it, stealth mode's bare frame, and always-on-top. The
// client area inside it is CMsgBoardView.
#pragma once

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>
#include <map>

#include "desktop/msg_board_view.h"

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // Command identifiers: each action's objectName is its number.
  enum Command {
    kRead = 32774,
    kDelete = 32775,
    kPost = 32776,
    kExit = 32773,
    kTime = 32785,
    kGoAway = 32791,
    kPreferences = 32772,
    kFonts = 32778,
    kColor = 32790,
    kStealth = 32777,
    kGroups = 32788,
    kHelpContents = 32789,
    kAbout = 57664,
  };

  explicit CMainFrame(CMsgBoardView::EngineFactory engine);

  // Start-up after the single-instance checks: engine, login, first paint,
  // tray, and shown or hidden as the user left it.
  void Start();

  CMsgBoardView* View() { return m_View; }
  QAction* Action(Command id) { return m_Actions.at(id); }
  QSystemTrayIcon* Tray() { return m_Tray; }

  // The tray icon and the status bar.
  void UpdateTray();
  void UpdateCommandStates();
  void RemoveMenuItems(bool can_change_prefs, bool read_block);
  void PostCommand(Command id);
  void SetTimeChecked(bool on);
  void SetTopmost(bool on);
  void SetStealthFrame(bool stealth);
  void RestoreAndRaise();
  void GoAway();

  // Whether the desktop has a notification area to hide to; tests replace it.
  static bool TrayAvailable();
  static void SetTrayCheck(std::function<bool()> check);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateTrayIcon();
  // How many notes the list holds, and how many are unread.
  void UpdateListState();
  // The normal window's place and size, kept from one run to the next.
  void RestorePlace();
  void StorePlace();
  QAction* AddAction(Command id, const QString& label, const QKeySequence& key = {});

  CMsgBoardView* m_View;
  std::map<Command, QAction*> m_Actions;
  QMenu *m_MessagesMenu = nullptr, *m_PreferencesMenu = nullptr;
  QSystemTrayIcon* m_Tray = nullptr;
  QLabel* m_State = nullptr;      // the connection, in the status bar
  QLabel* m_ListState = nullptr;  // the list's notes, beside it
  QIcon m_NormalIcon, m_ErrorIcon, m_UnreadIcon;
};
