/*
 * Runs the client area: the note list with its Read and Go Away buttons, the engine's start-up and
 * login, arriving notes, and stealth mode. InitialUpdate creates the engine and queues its init
 * and login on the engine thread; FirstPaintSetUp builds the widgets and loads the kept notes.
 * AfterLogin, or a failed start, then calls ApplyStartModes once, which applies the stored menu
 * and stealth switches. Messages that come before the list exists wait in m_Pending, and
 * AfterListChange does nothing until m_Initialised is set.
 */
#include "desktop/msg_board_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "desktop/desktop_settings.h"
#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/kept_notes.h"
#include "desktop/main_frame.h"
#include "desktop/note_detail_dialog.h"
#include "desktop/note_font.h"
#include "desktop/post/post_command.h"
#include "desktop/prefs/appearance_commands.h"
#include "desktop/prefs/groups_dialog.h"
#include "desktop/prefs/preferences_dialog.h"
#include "platform/kernel/machine_objects.h"
#include "platform/kernel/thread_messages.h"
#include "platform/machine.h"
#include "shared/config/client_settings.h"
#include "shared/com/note_server_interface.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/user_alerts.h"
#include "shared/service_events.h"

namespace {

using namespace desktop_value;


// Maps a failed login's status to its message; any status not listed gets the generic one.
QString LoginMessage(int32_t status) {
  switch (status) {
    case kNsUserNotAdded: return text::kLoginError2005;
    case kLoginServerNotFound: return text::kLoginServerNotFound;
    case kLoginServerSettingsChanged: return text::kLoginSettingsChanged;
    default: return text::kLoginFailed;
  }
}

// Screen is the whole primary screen; ClientArea leaves out panels and taskbars.
QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }
QRect ClientArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

CMsgBoardView::CMsgBoardView(CMainFrame* frame, EngineFactory engine)
    : QWidget(frame), m_Frame(frame), m_Engine(std::move(engine)), m_LoginRetry(new QTimer(this)) {
  m_LoginRetry->setObjectName("loginRetry");
  m_LoginRetry->setSingleShot(true);
  connect(m_LoginRetry, &QTimer::timeout, this, &CMsgBoardView::LogIn);
  m_Notifier = new CNoteNotifier(this);
  connect(m_Notifier, &CNoteNotifier::opened, this, &CMsgBoardView::OpenNote);
}

CMsgBoardView::~CMsgBoardView() {
  // The arrival receiver is removed before the engine is touched, and a view without an engine
  // stops there.
  if (m_Window) platform::UnregisterWindowReceiver(m_Window);
  if (!m_pNote) return;
  // No call of ours may still be at the engine when it shuts down.
  engine_calls::Finish();
  // Only a connected engine is logged out; an existing engine is shut down whatever its connection
  // state.
  if (m_Connection == Connection::kConnected) m_pNote->Logout();
  m_pNote->ShutdownNotes();
}

void CMsgBoardView::InitialUpdate() {
  m_AlwaysOnTop = CDesktopSettings::Switch(kAlwaysOnTop);
  SetNoteColor(ColorFromNoteColor(CDesktopSettings::NoteColor()));
  m_ButtonFont = QFont("MS Sans Serif");
  m_ButtonFont.setPixelSize(18);
  // A weight of 350 lies between Qt's Light (300) and Normal (400).
  m_ButtonFont.setWeight(static_cast<QFont::Weight>(350));
  m_NoteFont = StoredNoteFont();
  m_HaveNoteFont = true;

  // With no factory, or a factory that gives no engine, the view records the failure and stops
  // here.
  if (m_Engine) m_pNote = m_Engine();
  if (!m_pNote) return StartFailed(text::kNoEngine);
  // The engine posts the arrival message from its own thread; the list is
  // only touched on ours.
  m_Window = platform::RegisterWindowReceiver([this](uint32_t message, uintptr_t, intptr_t) {
    if (message == kNoteArrivalMessage)
      QMetaObject::invokeMethod(this, &CMsgBoardView::OnNotesArrived, Qt::QueuedConnection);
  });
  bool server_here = CDesktopSettings::ServerInstalledHere();
  // use_multicast is set only when no server is installed on this machine.
  m_Init = {m_Window, CClientSettings::LogFile(), CClientSettings::LogVerbose(), !server_here};
  SetConnection(Connection::kConnecting);
  // The work captures note and init by value, so the engine thread reads no view members the GUI
  // thread may change; view state is touched only in the continuations.
  engine_calls::Run(this, [this, note = m_pNote, init = m_Init, server_here]() -> engine_calls::Continuation {
    if (!InitOnEngineThread(note.Get(), init))
      return [this] {
        StartFailed(text::kNetworkInitFailed);
        ApplyStartModes();
      };
    // A service on this machine may still be starting with it.
    for (int attempt = 0; server_here && attempt < 41 && !platform::MachineEvent::Exists(kServiceStartedEvent);
         ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    LoginResult result = LoginOnEngineThread(note.Get());
    return [this, result] { AfterLogin(result); };
  });
}

bool CMsgBoardView::InitOnEngineThread(INote* note, const InitArgs& init) {
  CBstr version(text::kVersionText), log(FromAnsi(init.log_file));
  return platform::SUCCEEDED(note->InitNotes(init.window, version.get(),
                                             init.log_file.empty() ? nullptr : log.get(), init.verbose,
                                             init.use_multicast));
}

CMsgBoardView::LoginResult CMsgBoardView::LoginOnEngineThread(INote* note) {
  LoginResult result;
  // Machine and user names are cut to 16 and 259 characters before they go to Login.
  CBstr machine(FromAnsi(platform::ComputerName().substr(0, 16))), user(FromAnsi(platform::UserName().substr(0, 259)));
  result.logged_in = platform::SUCCEEDED(note->Login(machine.get(), user.get(), nullptr, 0, &result.status));
  if (!result.logged_in) return result;
  uint32_t code = 0;
  // prefs[0..5] are stored by AfterLogin under beep, on top, stealth, go to top, can change prefs
  // and read block, in that order.
  result.have_prefs =
      platform::SUCCEEDED(note->GetMyPrefSettings(&result.prefs[0], &result.prefs[1], &result.prefs[2],
                                                  &result.prefs[3], &result.prefs[4], &result.prefs[5], &code));
  return result;
}

void CMsgBoardView::LogIn() {
  // No engine, or one that failed to start, is never logged in again.
  if (!m_pNote || m_EngineFailed) return;
  SetConnection(Connection::kConnecting);
  // A server that came back with other network settings has had them stored
  // by the engine: a fresh start of the engine takes them up, as a restart
  // of the program would.
  bool fresh_start = m_LastLoginStatus == kLoginServerSettingsChanged;
  engine_calls::Run(this, [this, note = m_pNote, init = m_Init, fresh_start]() -> engine_calls::Continuation {
    if (fresh_start) InitOnEngineThread(note.Get(), init);  // a failure shows in the login
    LoginResult result = LoginOnEngineThread(note.Get());
    // If the server reports changed settings again, the engine is started once more and login is
    // tried a second time, but only when that start succeeds.
    if (result.status == kLoginServerSettingsChanged && InitOnEngineThread(note.Get(), init))
      result = LoginOnEngineThread(note.Get());
    return [this, result] { AfterLogin(result); };
  });
}

void CMsgBoardView::AfterLogin(const LoginResult& result) {
  if (!result.logged_in) {
    // At start-up changed network settings need a restart, as the message
    // says; later tries start the engine afresh themselves, so for them the
    // message would be wrong. A retry that fails as the last one did says
    // nothing new.
    bool restarts_itself = m_StartModesApplied && result.status == kLoginServerSettingsChanged;
    // A status equal to the last one adds no message, so repeated retries do not fill the list;
    // two server-not-found results in a row give one message.
    if (!restarts_itself && result.status != m_LastLoginStatus) AddLocalMessage(LoginMessage(result.status));
    m_LastLoginStatus = result.status;
    SetConnection(Connection::kNoServer);
    // At start-up a settings-changed failure is not retried, since its message asks for a restart;
    // every other failure retries after kLoginRetryMs.
    if (m_StartModesApplied || result.status != kLoginServerSettingsChanged) m_LoginRetry->start(kLoginRetryMs);
  } else {
    // A success resets the last status, so the next failure is reported even if it matches an
    // earlier one.
    m_LastLoginStatus = 0;
    if (result.have_prefs) {
      const char* names[] = {kBeepOnNewMsg, kAlwaysOnTop, kSealthMode, kGotoTopOnNewMsg, kCanChangePrefs, kReadBlock};
      for (size_t i = 0; i < std::size(names); ++i) CDesktopSettings::SetSwitch(names[i], result.prefs[i] != 0);
    }
    SetConnection(Connection::kConnected);
    // Groups are fetched here only after start-up; on the first login ApplyStartModes fetches
    // them.
    if (m_StartModesApplied) FetchSubscribedGroups();
  }
  if (!m_StartModesApplied) ApplyStartModes();
  // Notes that came while the login was under way are taken now.
  if (result.logged_in) OnNotesArrived();
}

void CMsgBoardView::ServerLost() {
  // Only a connected view reacts; while a login is under way or a retry is waiting, a lost server
  // changes nothing.
  if (m_Connection != Connection::kConnected) return;
  SetConnection(Connection::kNoServer);
  m_LoginRetry->start(kLoginRetryMs);
}

void CMsgBoardView::SetConnection(Connection state) {
  m_Connection = state;
  if (m_Initialised) AfterListChange();
}

void CMsgBoardView::StartFailed(const QString& message) {
  AddLocalMessage(message);
  m_EngineFailed = true;
  SetConnection(Connection::kNoServer);
}

void CMsgBoardView::AddLocalMessage(const QString& message) {
  if (m_List) {
    m_List->AddLocalMessage(message);
    AfterListChange();
  } else {
    // Held until FirstPaintSetUp adds them after the kept notes.
    m_Pending.push_back(message);
  }
}

void CMsgBoardView::FirstPaintSetUp() {
  m_ReadButton = new QPushButton(text::kReadButton, this);
  m_ReadButton->setObjectName("10");
  m_GoAwayButton = new QPushButton(text::kGoAwayButton, this);
  m_GoAwayButton->setObjectName("11");
  m_LeaveStealthButton = new QPushButton(text::kLeaveStealthButton, this);
  m_LeaveStealthButton->setObjectName("13");
  m_LeaveStealthButton->hide();
  m_LeaveStealthButton->setAccessibleName(text::kLeaveStealthName);
  m_LeaveStealthButton->setToolTip(text::kLeaveStealthName);
  for (QPushButton* button : {m_ReadButton, m_GoAwayButton, m_LeaveStealthButton}) {
    button->setFont(m_ButtonFont);
    // NoFocus keeps keyboard focus on the list when a button is clicked.
    button->setFocusPolicy(Qt::NoFocus);
  }
  m_List = new CNoteListBox(this);
  m_List->setAccessibleName(text::kNoteListName);
  if (m_HaveNoteFont) m_List->SetNoteFont(m_NoteFont);
  // The kept notes come before anything of this run.
  for (const NoteRecord& note : kept_notes::Load()) m_List->AddNote(note);
  m_List->show();
  m_ReadButton->show();
  m_GoAwayButton->show();
  connect(m_ReadButton, &QPushButton::clicked, this, &CMsgBoardView::OnRead);
  connect(m_GoAwayButton, &QPushButton::clicked, m_Frame, &CMainFrame::GoAway);
  connect(m_LeaveStealthButton, &QPushButton::clicked, this, &CMsgBoardView::LeaveStealth);
  connect(m_List, &QListWidget::itemDoubleClicked, this, &CMsgBoardView::OnRead);
  LayOut();

  if (!CDesktopSettings::Switch(kViewNoteTime)) m_Frame->PostCommand(CMainFrame::kTime);
  // Messages queued before the list existed come after the kept notes.
  for (const QString& message : m_Pending) m_List->AddLocalMessage(message);
  m_Pending.clear();
  if (m_List->count() > 0) m_List->setCurrentRow(0);
  if (m_AlwaysOnTop) m_Frame->SetTopmost(true);
  m_Initialised = true;
  // Without an engine there is no login to wait for.
  if (!m_pNote) ApplyStartModes();
  AfterListChange();
}

void CMsgBoardView::ApplyStartModes() {
  // Set first, so later logins know start-up is over and AfterLogin does not call this again.
  m_StartModesApplied = true;
  // Go Away always leaves the menu; Preferences goes when changing prefs is off, Groups when read
  // block is off.
  m_Frame->RemoveMenuItems(CDesktopSettings::Switch(kCanChangePrefs), CDesktopSettings::Switch(kReadBlock));
  if (CDesktopSettings::Switch(kSealthMode)) EnterStealth();
  if (m_Connection == Connection::kConnected) FetchSubscribedGroups();
  AfterListChange();
}

void CMsgBoardView::FetchSubscribedGroups() {
  // The cache locks itself; the engine thread is done with it before this
  // view goes.
  engine_calls::Run(this, [this, note = m_pNote]() -> engine_calls::Continuation {
    // A successful fetch needs nothing on the GUI thread, so an empty continuation is returned.
    if (m_Groups.FetchSubscribed(note.Get())) return {};
    return [this] { AddLocalMessage(text::kGroupsUnavailable); };
  });
}

void CMsgBoardView::OnNotesArrived() {
  // Arrivals before the widgets exist, or on a failed view, are skipped; AfterLogin takes waiting
  // notes once a login succeeds.
  if (Failed() || !m_Initialised) return;
  CByteArray array;
  uint32_t count = 0;
  bool added = false;
  NoteRecord newest;
  // Updates are off while the batch is added, so the list repaints once.
  m_List->setUpdatesEnabled(false);
  if (platform::SUCCEEDED(m_pNote->GetNotes(array.get(), &count))) {
    for (const NoteRecord& record : platform::ReadRecords<NoteRecord>(array.bytes(), count)) {
      // AddNote refuses a note the list holds already, so refused records leave added false and
      // newest unchanged.
      if (!m_List->AddNote(record)) continue;
      added = true;
      newest = record;
    }
  }
  m_List->setUpdatesEnabled(true);
  if (added) KeepNotes();
  AfterListChange();
  // Notes refused (listed already) and an arrival message whose notes an
  // earlier one already took bring no beep.
  if (!added) return;
  if (CDesktopSettings::Switch(kBeepOnNewMsg)) user_alerts::Beep();
  // One notification for one arrival, however many notes it brought.
  if (CDesktopSettings::Switch(kNotifyOnNewMsg)) m_Notifier->Notify(newest);
  if (CDesktopSettings::Switch(kGotoTopOnNewMsg)) m_Frame->RestoreAndRaise();
  m_List->setFocus();
}

void CMsgBoardView::OpenNote(int32_t archive_id) {
  // A notification whose note is no longer in the list does nothing.
  if (!m_List || !m_List->SelectArchived(archive_id)) return;
  m_Frame->RestoreAndRaise();
  OnRead();
}

void CMsgBoardView::KeepNotes() {
  // After the first failure further failed saves say nothing, and a later success does not clear
  // m_KeepFailed.
  if (kept_notes::Save(m_List->Records()) || m_KeepFailed) return;
  // Said once: the list works on, only a restart would lose it.
  m_KeepFailed = true;
  AddLocalMessage(QString(text::kNotesNotKept).arg(kept_notes::Path()));
}

void CMsgBoardView::AfterListChange() {
  if (!m_Initialised) return;
  m_ReadButton->setEnabled(m_List->count() > 0);
  m_Frame->UpdateTray();
  m_Frame->UpdateCommandStates();
}

void CMsgBoardView::OnRead() {
  const NoteRecord* note = m_List->Selected();
  // With no selection a warning is shown; a selected entry with empty text opens nothing.
  if (!note) return user_alerts::ShowMessage(this, text::kNothingToRead, user_alerts::Severity::kWarning);
  if (note->text().empty()) return;
  CNoteDetailDialog dialog(*note, this);
  dialog.exec();
  // The note is marked read after the dialog closes, then the file is rewritten to keep that read
  // state.
  m_List->MarkSelectedRead();
  KeepNotes();
  AfterListChange();
  m_List->setFocus();
}

void CMsgBoardView::OnDelete() {
  if (!m_List->Selected()) return;
  m_List->DeleteSelected();
  KeepNotes();
  AfterListChange();
  m_List->setFocus();
}

void CMsgBoardView::OnPost() {
  if (Failed()) return;
  // A post that loses the server puts the view into the no-server state and starts the retry
  // timer.
  RunPostCommand(this, m_pNote.Get(), CDesktopSettings::Switch(kReadBlock), [this] { ServerLost(); });
  m_List->setFocus();
}

void CMsgBoardView::OnTime() {
  // The new state is the opposite of what the list shows now; it is stored, applied and mirrored
  // in the menu check.
  bool on = !m_List->ShowTime();
  CDesktopSettings::SetSwitch(kViewNoteTime, on);
  m_List->SetShowTime(on);
  m_Frame->SetTimeChecked(on);
}

void CMsgBoardView::OnPreferences() {
  // Only a change of the always-on-top switch touches the frame, since changing window flags
  // re-shows it.
  if (!RunPreferencesCommand(this, m_pNote.Get())) return;
  bool on_top = CDesktopSettings::Switch(kAlwaysOnTop);
  if (on_top == m_AlwaysOnTop) return;
  m_AlwaysOnTop = on_top;
  m_Frame->SetTopmost(on_top);
}

void CMsgBoardView::OnFonts() {
  if (!RunFontCommand(this)) return;
  m_NoteFont = StoredNoteFont();
  m_HaveNoteFont = true;
  m_List->SetNoteFont(m_NoteFont);
}

void CMsgBoardView::OnColor() {
  if (!RunColorCommand(this)) return;
  SetNoteColor(ColorFromNoteColor(CDesktopSettings::NoteColor()));
}

void CMsgBoardView::OnGroups() {
  if (Failed()) return;
  RunGroupsCommand(this, m_pNote.Get(), &m_Groups, [this](const QString& message) { AddLocalMessage(message); });
}

void CMsgBoardView::OnEndSession() {
  if (!m_pNote) return;
  // Waiting engine calls finish before logout, so none reaches a logged-out engine.
  engine_calls::Finish();
  m_pNote->Logout();
}

void CMsgBoardView::EnterStealth() {
  if (m_Stealth) return;
  // Taken before the frame becomes bare, so LeaveStealth and StorePlace get the framed geometry.
  m_NormalPlace = QRect(m_Frame->pos(), m_Frame->size());
  m_Frame->SetStealthFrame(true);
  m_ReadButton->hide();
  m_GoAwayButton->hide();
  m_LeaveStealthButton->show();
  setCursor(Qt::SizeAllCursor);
  QuietModePos pos;
  QRect desk = Screen();
  QRect stored;
  if (CDesktopSettings::ReadQuietModePos(&pos))
    stored = QRect(QPoint(pos.left(), pos.top()), QPoint(pos.right() - 1, pos.bottom() - 1));
  // A stored place is used only if it is at least 10 by 10 and at least 10 pixels of it lie on the
  // screen; a left edge beyond desk.right() - 10 is refused.
  bool usable = stored.isValid() && stored.width() >= 10 && stored.height() >= 10 && pos.bottom() >= 10 &&
                pos.right() >= 10 && pos.top() <= desk.bottom() - 10 && pos.left() <= desk.right() - 10;
  if (!usable) {
    int width = ClientArea().width();
    // The default is the right third of the work area at its top, four list rows high; a 1920-wide
    // area gives x 1280 and width 640.
    stored = QRect(width - width / 3, 0, width / 3, 4 * m_List->RowHeight());
  }
  m_Frame->setGeometry(stored);
  // A default place is stored at once, so the next entry finds it.
  if (!usable) StoreStealthPosition();
  m_Stealth = true;
  LayOut();
}

void CMsgBoardView::LeaveStealth() {
  m_Stealth = false;
  unsetCursor();
  QRect rect = m_NormalPlace;
  m_Frame->SetStealthFrame(false);
  m_ReadButton->show();
  m_GoAwayButton->show();
  m_LeaveStealthButton->hide();
  QRect area = ClientArea();
  if (!rect.isValid()) {
    // Started in stealth mode: the normal frame grows from the bare one.
    rect = QRect(m_Frame->pos(), m_Frame->size());
    // A bare frame that is too small grows to at least half the work area's width and a third of
    // its height.
    if (rect.width() < area.width() / 2) rect.setWidth(area.width() / 2);
    if (rect.height() < area.height() / 3) rect.setHeight(area.height() / 3);
  }
  // The position is the frame's, title bar included: it comes back inside the
  // work area, so the title bar can always be taken hold of.
  QPoint at(std::clamp(rect.left(), area.left(), std::max(area.left(), area.right() - rect.width() + 1)),
            std::clamp(rect.top(), area.top(), std::max(area.top(), area.bottom() - rect.height() + 1)));
  // A 600-wide frame at x -50, in an area from 0 to 1919, moves to x 0; at x 1500 it moves to
  // 1320, the last x that keeps it inside.
  m_Frame->resize(rect.size());
  m_Frame->move(at);
  LayOut();
}

QRect CMsgBoardView::NormalPlace() const {
  // Outside stealth, or with no saved place, the frame's current place is given.
  return m_Stealth && m_NormalPlace.isValid() ? m_NormalPlace : QRect(m_Frame->pos(), m_Frame->size());
}

void CMsgBoardView::resizeEvent(QResizeEvent*) {
  LayOut();
  // Every resize in stealth mode is stored once set-up is done, so the bare frame's size survives
  // a restart.
  if (m_Stealth && m_Initialised) StoreStealthPosition();
}

void CMsgBoardView::StoreStealthPosition() {
  QRect frame = m_Frame->geometry();
  QuietModePos pos;
  // Right and bottom are written exclusive, left plus width, as EnterStealth reads them back.
  pos.set(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height());
  CDesktopSettings::WriteQuietModePos(pos);
}

void CMsgBoardView::LayOut() {
  if (!m_List) return;
  int w = width(), h = height();
  if (!m_Stealth) {
    // Normal mode centres the two 125-wide buttons, 268 pixels with their gap, 48 pixels above the
    // bottom, and the list fills the space above; a 520 by 300 view puts them at x 126, y 252 and
    // makes the list 510 by 232.
    int x = (w - 268) / 2, y = h - 48;
    // A view narrower than 268 puts the buttons at x 5; one shorter than 48 puts them at its
    // bottom edge.
    if (x < 0) x = 5;
    if (y < 0) y = h;
    m_ReadButton->setGeometry(x, y, 125, 30);
    m_GoAwayButton->setGeometry(x + 143, y, 125, 30);
    m_List->setGeometry(5, 5, w - 10, y - 20);
  } else if (w >= h) {
    // A wide bare frame puts the leave button at the right, centred vertically, and narrows the
    // list by 45 pixels.
    m_LeaveStealthButton->setGeometry(w - 30, (h - 15) / 2, 20, 15);
    m_List->setGeometry(5, 5, w - 45, h - 10);
  } else {
    // A tall bare frame puts the leave button near the bottom centre, under the list.
    m_LeaveStealthButton->setGeometry(w - (w - 20) / 2 - 20, h - 22, 20, 15);
    m_List->setGeometry(5, 5, w - 10, h - 45);
  }
}

void CMsgBoardView::SetNoteColor(const QColor& color) {
  // The note colour is the user's; the theme's colours stay on everything
  // else, and what is drawn on the note colour takes a text colour that reads.
  m_Background = color;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::WindowText, ReadableTextOn(color));
  setPalette(palette);
  update();
}

void CMsgBoardView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), m_Background); }

void CMsgBoardView::mousePressEvent(QMouseEvent* event) {
  // A left press starts moving the frame only in stealth mode, where the frame has no title bar.
  if (!m_Stealth || event->button() != Qt::LeftButton) return;
  m_Dragging = true;
  m_DragFrom = event->globalPosition().toPoint();
  // Grabbing the mouse keeps move events coming when the pointer leaves the view during a fast
  // drag.
  grabMouse();
}

void CMsgBoardView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_Dragging) return;
  QPoint now = event->globalPosition().toPoint();
  // The frame moves by the pointer's change since the last event, then the reference point
  // advances.
  m_Frame->move(m_Frame->pos() + (now - m_DragFrom));
  m_DragFrom = now;
}

void CMsgBoardView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_Dragging || event->button() != Qt::LeftButton) return;
  m_Dragging = false;
  releaseMouse();
  // The new place is stored when the drag ends, not on each move.
  StoreStealthPosition();
}
