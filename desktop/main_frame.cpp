/*
 * Builds the main window around the message-board view: actions with their shortcuts, the menus, a
 * status bar with connection and list state, and a tray icon drawn in three states. The
 * constructor makes the view, labels, actions and menus; Start then runs the view's set-up,
 * creates the tray and restores the stored place before the window is shown or left hidden. The
 * view calls back into UpdateTray, UpdateCommandStates and the stealth and topmost setters as its
 * state changes, and the Messages and Preferences menus refresh command states just before they
 * open.
 */
#include "desktop/main_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "desktop/desktop_settings.h"
#include "desktop/desktop_strings.h"
#include "shared/gui/help_file.h"

namespace {

// A function-local static holding the check that SetTrayCheck installs; while it is empty,
// TrayAvailable asks the real system tray.
std::function<bool()>& TrayCheck() {
  static std::function<bool()> check;
  return check;
}

// A note sheet in the given colour, with a mark for the icon's state.
QIcon NoteIcon(const QColor& sheet, const QColor& mark) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(90, 70, 20), 2));
  painter.setBrush(sheet);
  painter.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
  painter.setPen(QPen(QColor(120, 100, 40), 2));
  for (int y = 11; y <= 21; y += 5) painter.drawLine(8, y, 22, y);
  // An invalid colour, as QColor() gives, draws no mark; the normal icon is made that way.
  if (mark.isValid()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark);
    painter.drawEllipse(QRectF(18, 18, 13, 13));
  }
  return QIcon(pixmap);
}

}  // namespace

CMainFrame::CMainFrame(CMsgBoardView::EngineFactory engine) {
  m_NormalIcon = NoteIcon(QColor(255, 255, 128), QColor());
  m_ErrorIcon = NoteIcon(QColor(255, 255, 128), QColor(220, 0, 0));
  m_UnreadIcon = NoteIcon(QColor(255, 255, 128), QColor(0, 120, 215));
  // The installed icon, as the menu shows it; the drawn one where there is none.
  setWindowIcon(QIcon::fromTheme("quillet", m_NormalIcon));
  // The view must exist before CreateActions, whose connections target it.
  m_View = new CMsgBoardView(this, std::move(engine));
  setCentralWidget(m_View);
  m_State = new QLabel(this);
  m_State->setObjectName("connectionState");
  statusBar()->addWidget(m_State, 1);
  m_ListState = new QLabel(this);
  m_ListState->setObjectName("listState");
  statusBar()->addPermanentWidget(m_ListState);
  CreateActions();
  CreateMenus();
  resize(520, 360);
}

void CMainFrame::Start() {
  // InitialUpdate loads settings and starts the engine and login in the background;
  // FirstPaintSetUp then makes the buttons and list, and only then is the tray created and first
  // updated.
  m_View->InitialUpdate();
  m_View->FirstPaintSetUp();
  CreateTrayIcon();
  setWindowTitle(text::kTitle);
  RestorePlace();
  // Without a notification area nothing would bring a hidden window back:
  // it starts shown, whatever an earlier Go Away left stored.
  if (!CDesktopSettings::Switch(desktop_value::kStartHidden) || !TrayAvailable()) show();
}

bool CMainFrame::TrayAvailable() {
  return TrayCheck() ? TrayCheck()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::SetTrayCheck(std::function<bool()> check) { TrayCheck() = std::move(check); }

void CMainFrame::CreateActions() {
  AddAction(kRead, "&Read\tEnter", QKeySequence(Qt::Key_Return));
  AddAction(kDelete, "&Delete\tDel", QKeySequence(Qt::Key_Delete));
  AddAction(kPost, "&Post\tIns", QKeySequence(Qt::Key_Insert));
  AddAction(kExit, "&Exit");
  AddAction(kTime, "&Time")->setCheckable(true);
  // Time starts checked; when the stored setting is off the view posts this action once, and
  // OnTime turns the time column and the check off.
  m_Actions[kTime]->setChecked(true);
  AddAction(kGoAway, "&Go Away", QKeySequence(Qt::Key_F2));
  AddAction(kPreferences, "&View");
  AddAction(kFonts, "&Fonts");
  AddAction(kColor, "&Color");
  AddAction(kStealth, "&Stealth");
  AddAction(kGroups, "&Groups");
  AddAction(kHelpContents, "Contents");
  AddAction(kAbout, "&About Quillet...");

  connect(m_Actions[kRead], &QAction::triggered, m_View, &CMsgBoardView::OnRead);
  connect(m_Actions[kDelete], &QAction::triggered, m_View, &CMsgBoardView::OnDelete);
  connect(m_Actions[kPost], &QAction::triggered, m_View, &CMsgBoardView::OnPost);
  connect(m_Actions[kExit], &QAction::triggered, this, &QWidget::close);
  connect(m_Actions[kTime], &QAction::triggered, m_View, &CMsgBoardView::OnTime);
  connect(m_Actions[kGoAway], &QAction::triggered, this, &CMainFrame::GoAway);
  connect(m_Actions[kPreferences], &QAction::triggered, m_View, &CMsgBoardView::OnPreferences);
  connect(m_Actions[kFonts], &QAction::triggered, m_View, &CMsgBoardView::OnFonts);
  connect(m_Actions[kColor], &QAction::triggered, m_View, &CMsgBoardView::OnColor);
  connect(m_Actions[kStealth], &QAction::triggered, m_View, &CMsgBoardView::EnterStealth);
  connect(m_Actions[kGroups], &QAction::triggered, m_View, &CMsgBoardView::OnGroups);
  connect(m_Actions[kHelpContents], &QAction::triggered, this, [] { OpenHelp(text::kHelpFile, 0); });
  connect(m_Actions[kAbout], &QAction::triggered, this,
          [this] { QMessageBox::about(this, "About Quillet", text::kAboutText); });
}

QAction* CMainFrame::AddAction(Command id, const QString& label, const QKeySequence& key) {
  // The tab and the key text after it are cut from the label, e.g. "&Read\tEnter" shows as
  // "&Read"; the working shortcut comes from key.
  auto* action = new QAction(QString(label).section('\t', 0, 0), this);
  // objectName holds the command number, e.g. "32774" for kRead.
  action->setObjectName(QString::number(id));
  action->setShortcut(key);
  // Actions live on the frame too, so their keys work when a menu item is
  // taken away.
  addAction(action);
  m_Actions[id] = action;
  return action;
}

void CMainFrame::CreateMenus() {
  m_MessagesMenu = menuBar()->addMenu("&Messages");
  for (Command id : {kRead, kDelete, kPost, kGoAway}) m_MessagesMenu->addAction(m_Actions[id]);
  m_MessagesMenu->addSeparator();
  m_MessagesMenu->addAction(m_Actions[kExit]);
  menuBar()->addMenu("&View")->addAction(m_Actions[kTime]);
  m_PreferencesMenu = menuBar()->addMenu("&Preferences");
  for (Command id : {kPreferences, kFonts, kColor, kStealth, kGroups}) m_PreferencesMenu->addAction(m_Actions[id]);
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(m_Actions[kHelpContents]);
  help->addAction(m_Actions[kAbout]);
  // Read, Delete, Post and Groups are enabled or disabled just before either of these menus opens.
  connect(m_MessagesMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
  connect(m_PreferencesMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
}

void CMainFrame::CreateTrayIcon() {
  m_Tray = new QSystemTrayIcon(this);
  connect(m_Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a double click restores the window, and it clears the start-hidden switch so the next
    // run starts shown.
    if (reason != QSystemTrayIcon::DoubleClick) return;
    RestoreAndRaise();
    CDesktopSettings::SetSwitch(desktop_value::kStartHidden, false);
  });
  UpdateTray();
  m_Tray->show();
}

void CMainFrame::UpdateTray() {
  using Connection = CMsgBoardView::Connection;
  Connection state = m_View->ConnectionState();
  // Broken means no engine or one that failed to start; it outranks the connection state in both
  // the label and the tray tooltip.
  bool broken = !m_View->EngineExists() || m_View->EngineFailed();
  m_State->setText(broken                            ? text::kStateNoEngine
                   : state == Connection::kConnected ? text::kStateConnected
                   : state == Connection::kConnecting ? text::kStateConnecting
                                                      : text::kStateNoServer);
  UpdateListState();
  // The status bar is brought up to date first; until CreateTrayIcon runs, as during the view's
  // FirstPaintSetUp, there is no tray to change.
  if (!m_Tray) return;
  if (m_View->Failed()) {
    m_Tray->setIcon(m_ErrorIcon);
    m_Tray->setToolTip(broken ? text::kTrayError
                       : state == Connection::kConnecting ? text::kTrayConnecting
                                                          : text::kTrayNoServer);
    return;
  }
  CNoteListBox* list = m_View->List();
  int rows = list ? list->count() : 0;
  // The unread icon wins over the normal one; the tooltip carries the row count through kTrayTip's
  // format.
  m_Tray->setIcon(list && list->AnyUnread() ? m_UnreadIcon : m_NormalIcon);
  m_Tray->setToolTip(QString::asprintf(text::kTrayTip, rows));
}

void CMainFrame::UpdateListState() {
  CNoteListBox* list = m_View->List();
  // With no list yet rows is 0 and the label stays empty, so list is only read for its unread
  // count when rows is above 0.
  const int rows = list ? list->count() : 0;
  // A list past its size says why: every note in it was unread when it came.
  m_ListState->setText(rows == 0 ? QString()
                       : rows > CNoteListBox::kMaxRows
                           ? QString(text::kListGrown).arg(rows).arg(list->UnreadCount()).arg(CNoteListBox::kMaxRows)
                           : QString(text::kListState).arg(rows).arg(list->UnreadCount()));
}

void CMainFrame::UpdateCommandStates() {
  // Read and Delete need at least one row; Post needs a view that has not failed; Groups also
  // needs an engine.
  bool rows = m_View->List() && m_View->List()->count() > 0;
  m_Actions[kRead]->setEnabled(rows);
  m_Actions[kDelete]->setEnabled(rows);
  m_Actions[kPost]->setEnabled(!m_View->Failed());
  m_Actions[kGroups]->setEnabled(!m_View->Failed() && m_View->EngineExists());
}

void CMainFrame::RemoveMenuItems(bool can_change_prefs, bool read_block) {
  // Go Away is always taken out of the menu, yet F2 still works because AddAction also put the
  // action on the frame.
  m_MessagesMenu->removeAction(m_Actions[kGoAway]);
  if (!can_change_prefs) m_PreferencesMenu->removeAction(m_Actions[kPreferences]);
  if (!read_block) m_PreferencesMenu->removeAction(m_Actions[kGroups]);
}

void CMainFrame::PostCommand(Command id) {
  // A zero timer runs the trigger from the event loop, after the current call has returned.
  QTimer::singleShot(0, m_Actions[id], &QAction::trigger);
}

void CMainFrame::SetTimeChecked(bool on) { m_Actions[kTime]->setChecked(on); }

void CMainFrame::SetTopmost(bool on) {
  bool visible = isVisible();
  // Changing window flags hides a shown window, so one that was visible is shown again.
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (visible) show();
}

void CMainFrame::SetStealthFrame(bool stealth) {
  bool visible = isVisible();
  setWindowFlag(Qt::FramelessWindowHint, stealth);
  menuBar()->setVisible(!stealth);
  statusBar()->setVisible(!stealth);
  if (visible) show();
}

void CMainFrame::RestoreAndRaise() {
  // showNormal both shows a hidden window and undoes minimising; a visible normal window is only
  // raised and activated.
  if (!isVisible() || isMinimized()) showNormal();
  raise();
  activateWindow();
}

void CMainFrame::GoAway() {
  // Hidden only where the tray icon brings it back; elsewhere minimised, and
  // the next start shows the window.
  if (!TrayAvailable()) return showMinimized();
  CDesktopSettings::SetSwitch(desktop_value::kStartHidden, true);
  hide();
}

void CMainFrame::RestorePlace() {
  QuietModePos pos;
  if (!CDesktopSettings::ReadWindowPos(&pos)) return;
  // Stored right and bottom are exclusive, as StorePlace writes them, so width is right minus
  // left.
  QRect place(pos.left(), pos.top(), pos.right() - pos.left(), pos.bottom() - pos.top());
  // A place on a screen that is gone, or too small to use, is forgotten.
  if (place.width() < 100 || place.height() < 80) return;
  QScreen* screen = QGuiApplication::screenAt(place.topLeft());
  // The top-left corner must lie in a screen's available area; otherwise the constructor's default
  // size stays.
  if (!screen || !screen->availableGeometry().contains(place.topLeft())) return;
  resize(place.size());
  move(place.topLeft());
}

void CMainFrame::StorePlace() {
  // In stealth mode the view gives the normal place saved on entry, not the bare frame's.
  QRect place = m_View->NormalPlace();
  QuietModePos pos;
  // QRect's right and bottom are inclusive, so one is added to store exclusive edges, e.g. left 10
  // and width 520 give right 530.
  pos.set(place.left(), place.top(), place.right() + 1, place.bottom() + 1);
  CDesktopSettings::WriteWindowPos(pos);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  StorePlace();
  // The tray icon is hidden on close so it does not stay behind once the window has gone.
  if (m_Tray) m_Tray->hide();
  event->accept();
}
