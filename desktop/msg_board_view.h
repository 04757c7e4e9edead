// The client area of Quillet and its whole conversation with Quillcore: it
// starts the engine, logs in, takes arriving notes into the note list, and
// runs the commands on them. The frame around it (menus, tray, stealth)
// is CMainFrame.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "desktop/note_list_box.h"
#include "desktop/note_notifier.h"
#include "desktop/prefs/group_name_list.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/window_messages.h"
#include "shared/com/note_interface.h"

class CMainFrame;

class CMsgBoardView : public QWidget {
  Q_OBJECT

 public:
  // Makes the engine object; null when it cannot be had.
  using EngineFactory = std::function<platform::ComPtr<INote>()>;

  CMsgBoardView(CMainFrame* frame, EngineFactory engine);
  ~CMsgBoardView() override;

  // Engine, network, the wait for a service on this machine, login, fonts.
  void InitialUpdate();
  // The one-time set-up of the first paint: buttons, list, menus, modes.
  void FirstPaintSetUp();

  // Whether this client can take and send notes now: an engine, and a login.
  bool Failed() const { return !m_pNote || m_EngineFailed || m_Connection != Connection::kConnected; }
  enum class Connection { kConnecting, kConnected, kNoServer };
  Connection ConnectionState() const { return m_Connection; }
  // A login that failed, or a server that stopped answering, is tried again this long after.
  static constexpr int kLoginRetryMs = 5000;
  // A call found no server: show it, and log in again when it answers.
  void ServerLost();
  bool EngineFailed() const { return m_EngineFailed; }
  bool EngineExists() const { return m_pNote.Get() != nullptr; }
  bool Stealth() const { return m_Stealth; }
  CNoteListBox* List() { return m_List; }
  CGroupNameList& Groups() { return m_Groups; }
  void AddLocalMessage(const QString& text);

  // Commands.
  void OnRead();
  void OnDelete();
  void OnPost();
  void OnTime();
  void OnPreferences();
  void OnFonts();
  void OnColor();
  void OnGroups();
  void EnterStealth();
  void LeaveStealth();
  // The session is ending: log out now.
  void OnEndSession();

  // Notes are waiting in the engine.
  void OnNotesArrived();
  // Selects the listed note and opens it, as its desktop notification asks.
  void OpenNote(int32_t archive_id);
  CNoteNotifier* Notifier() { return m_Notifier; }
  // Where the normal frame is, or was before stealth mode: its position
  // (title bar included) and client size.
  QRect NormalPlace() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct LoginResult {
    bool logged_in = false, have_prefs = false;
    int32_t status = 0;
    int32_t prefs[6] = {};  // beep, on top, stealth, top on new, may change, all groups
  };
  // What InitNotes is given, kept for a fresh start of the engine.
  struct InitArgs {
    platform::WindowHandle window = 0;
    std::string log_file;
    bool verbose = false, use_multicast = true;
  };
  static bool InitOnEngineThread(INote* note, const InitArgs& init);
  static LoginResult LoginOnEngineThread(INote* note);
  void StartFailed(const QString& message);
  void LogIn();
  void AfterLogin(const LoginResult& result);
  void SetConnection(Connection state);
  void ApplyStartModes();
  void FetchSubscribedGroups();
  void LayOut();
  void AfterListChange();
  // Writes the list's notes to the file they are kept in.
  void KeepNotes();
  void StoreStealthPosition();
  void SetNoteColor(const QColor& color);

  CMainFrame* m_Frame;
  EngineFactory m_Engine;
  platform::ComPtr<INote> m_pNote;
  platform::WindowHandle m_Window = 0;
  Connection m_Connection = Connection::kConnecting;
  int32_t m_LastLoginStatus = 0;
  InitArgs m_Init;
  QTimer* m_LoginRetry;
  CNoteNotifier* m_Notifier;
  bool m_EngineFailed = false, m_StartModesApplied = false;
  bool m_Initialised = false, m_Stealth = false, m_AlwaysOnTop = false;
  bool m_Dragging = false;
  bool m_KeepFailed = false;  // the kept notes could not be written, and the list said so
  QPoint m_DragFrom;
  QRect m_NormalPlace;  // the frame's place and size before stealth mode
  QColor m_Background;
  QFont m_ButtonFont, m_NoteFont;
  bool m_HaveNoteFont = false;
  CGroupNameList m_Groups;
  std::vector<QString> m_Pending;  // local messages before the list exists
  CNoteListBox* m_List = nullptr;
  QPushButton *m_ReadButton = nullptr, *m_GoAwayButton = nullptr, *m_LeaveStealthButton = nullptr;
};
