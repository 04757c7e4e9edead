// The main window driven as a user would, on an INote fake.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "desktop/desktop_settings.h"
#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/kept_notes.h"
#include "desktop/main_frame.h"
#include "desktop/note_detail_dialog.h"
#include "desktop/post/group_members_dialog.h"
#include "desktop/post/note_address_dialog.h"
#include "desktop/post/note_text_dialog.h"
#include "desktop/prefs/groups_dialog.h"
#include "desktop/prefs/preferences_dialog.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"
#include "platform/testing/scoped_machine.h"
#include "shared/gui/single_instance.h"
#include "shared/gui/testing/fake_note.h"
#include "shared/gui/user_alerts.h"

// The desktop's own rule, as main() takes it.
SingleInstance Take() {
  // Each call builds a fresh SingleInstance from the same mutex names and refusal texts, so a test
  // can take it twice and see the second refused while the first is still held.
  return TakeSingleInstance("QuilletMutex", "TeamquillAdmin", text::kAlreadyRunning, text::kAdminRunning);
}

// Each private slot is one test. Qt runs init() before it and cleanup() after it, so every test
// gets a new fake engine, empty alert records and handlers that point at this object.
class DesktopWindowTest : public QObject {
  Q_OBJECT

 private:
  // The login test expects these machine and user names to reach the engine. Clear() wipes the
  // machine state, including the kept-notes file, so each test and each damaged-file case starts
  // from nothing.
  platform::testing::ScopedMachine m_Machine{"pc1", "ann"};
  // Each frame made by Start() gets its engine from this one fake, so a test can set the fake's
  // preferences and login results first and read its recorded calls afterwards.
  platform::ComPtr<CFakeNote> m_Fake;
  // Message alerts land here instead of in dialogs; init() installs the handler that appends each
  // text.
  QStringList m_Messages;
  // Counts the beeps the window asks for, so tests can check that one arrival beeps once however
  // many notes it brings.
  int m_Beeps = 0;
  // Each desktop notification the notifier would show is recorded here by the handler set in
  // init().
  std::vector<NoteNotification> m_Notifications;

  // Lets the engine calls asked so far return and their results reach the window.
  static void Settle() {
    // Waits up to 30 seconds for every pending engine call to finish, then processes events once
    // so their queued results reach the window. A call that never returns ends the whole run
    // instead of hanging it.
    if (!QTest::qWaitFor([] { return engine_calls::Idle(); }, 30000)) qFatal("engine calls never returned");
    QCoreApplication::processEvents();
  }
  // A frame started on the fake, as main() starts the real one, its login done.
  std::unique_ptr<CMainFrame> Start() {
    // The factory always hands out the current fake. A factory that returns an empty pointer is
    // the no-engine case tested below.
    auto frame = std::make_unique<CMainFrame>([this] { return platform::ComPtr<INote>(m_Fake.Get()); });
    frame->Start();
    // Settling here means login has finished and its result is shown before any test checks the
    // frame.
    Settle();
    return frame;
  }
  // The engine hands over notes and tells the window, as after a datagram.
  void Arrive(CMainFrame& frame, std::vector<NoteRecord> notes) {
    // Notes are queued on the fake in the order given, and the window reads them in that order
    // when it handles the message. One arrival may bring several notes, and the window beeps and
    // notifies once for them.
    for (NoteRecord& n : notes) m_Fake->waiting.push_back(n);
    platform::PostWindowMessage(m_Fake->window, kNoteArrivalMessage, 1, 0);
    // Arrival is handled inside this event pass with no Settle, so the list has changed by the
    // time Arrive returns.
    QCoreApplication::processEvents();
    Q_UNUSED(frame);
  }
  static QByteArray Bytes(const std::vector<NoteRecord>& notes) {
    QByteArray bytes;
    // Joins each record's raw kSize bytes with nothing between them. Tests compare the kept-notes
    // file with this, so the file must hold exactly this layout.
    for (const NoteRecord& n : notes) bytes.append(reinterpret_cast<const char*>(n.bytes().data()), NoteRecord::kSize);
    return bytes;
  }
  static QByteArray KeptBytes() {
    QFile file(kept_notes::Path());
    // A file that is missing or cannot be opened reads as no bytes, which equals Bytes of an empty
    // list.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void WriteKept(const QByteArray& bytes) {
    QFile file(kept_notes::Path());
    // Makes the folder first, and aborts the run if any step fails or writes fewer bytes than
    // given.
    if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
      qFatal("cannot write the kept notes");
  }
  static QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    // Separators are skipped, so expected lists hold only item texts.
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts << a->text();
    return texts;
  }
  static QMenu* Menu(CMainFrame& frame, const QString& title) {
    // Titles are matched exactly, including the & mnemonic. Returns nullptr when no top-level menu
    // has that title.
    for (QAction* a : frame.menuBar()->actions())
      if (a->text() == title) return a->menu();
    return nullptr;
  }

 private slots:
  void init() {
    m_Machine.Clear();
    m_Fake = platform::ComPtr<CFakeNote>(new CFakeNote);
    m_Messages.clear();
    m_Beeps = 0;
    // Every alert text is appended in order, whatever its severity or parent, so tests can compare
    // the whole list of messages.
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
    user_alerts::SetBeepHandler([this] { ++m_Beeps; });
    m_Notifications.clear();
    // Notifications are recorded instead of shown, and the tests read them from m_Notifications.
    CNoteNotifier::SetHandler([this](const NoteNotification& shown) { m_Notifications.push_back(shown); });
  }
  void cleanup() {
    // Resets the tray check and the notification handler to empty callables, then drops the fake.
    CMainFrame::SetTrayCheck({});
    CNoteNotifier::SetHandler({});
    m_Fake = nullptr;
  }

  void startsEngineLogsInAndStoresTheServersSettings() {
    // With beep and quiet switched off on the engine side, start-up must copy the server's beep
    // setting into the desktop settings as false.
    m_Fake->pref_beep = 0;
    m_Fake->pref_quiet = 0;
    auto frame = Start();
    QCOMPARE(m_Fake->use_multicast, 1);  // no service on this machine
    QCOMPARE(QString::fromStdString(m_Fake->login_machine), QString("pc1"));
    QCOMPARE(QString::fromStdString(m_Fake->login_user), QString("ann"));
    QVERIFY(!CDesktopSettings::Switch(desktop_value::kBeepOnNewMsg));
    QVERIFY(!frame->View()->Failed());
    // No notes have arrived yet, so the tray tooltip counts zero.
    QCOMPARE(frame->Tray()->toolTip(), QString("Quillet - 0 messages"));
    QCOMPARE(frame->windowTitle(), QString("Quillet"));
    QVERIFY(frame->isVisible());
  }

  void firstPaintRemovesMenuItemsAndTurnsTheTimeColumnOff() {
    // Both engine preferences are off, and the first paint must remove the matching menu items.
    m_Fake->pref_change = 0;
    m_Fake->pref_all_groups = 0;
    CDesktopSettings::SetSwitch(desktop_value::kViewNoteTime, false);
    auto frame = Start();
    QCoreApplication::processEvents();
    QCOMPARE(MenuTexts(Menu(*frame, "&Preferences")), QStringList({"&Fonts", "&Color", "&Stealth"}));
    QVERIFY(!MenuTexts(Menu(*frame, "&Messages")).contains("&Go Away"));
    // Go Away leaves the menu, but its action stays on the frame so the F2 shortcut still fires
    // it.
    QVERIFY2(frame->actions().contains(frame->Action(CMainFrame::kGoAway)), "F2 still works");
    QVERIFY(!frame->Action(CMainFrame::kTime)->isChecked());
    QVERIFY(!frame->View()->List()->ShowTime());
    // The view switch is turned off three ways: the menu check, the list's time column and the
    // stored setting.
    QVERIFY(!CDesktopSettings::Switch(desktop_value::kViewNoteTime));
  }

  void rowsShowTimeDateAndText() {
    auto frame = Start();
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    auto at = [&](int month, int day, int hour, int minute) {
      std::tm when = t;
      // Keeps today's year and seconds at zero. Example: at(12, 6, 9, 0) is 9:00 in the morning of
      // December 6 of the current year, in local time.
      when.tm_mon = month - 1, when.tm_mday = day, when.tm_hour = hour, when.tm_min = minute, when.tm_sec = 0;
      // -1 lets mktime decide whether daylight saving applies on that date instead of copying
      // today's flag.
      when.tm_isdst = -1;
      return static_cast<uint32_t>(std::mktime(&when));
    };
    const struct {
      int hour, minute;
      const char* time;
    } times[] = {{0, 5, "0:05am"}, {12, 30, "12:30pm"}, {13, 5, "1:05pm"}, {23, 59, "11:59pm"}};
    for (const auto& c : times) QCOMPARE(NoteTimeText(at(t.tm_mon + 1, t.tm_mday, c.hour, c.minute)), QString(c.time));

    // The old note goes on December 6, or on December 7 when today is December 6. It is therefore
    // never today's date, so its row gets a "(12/day) " prefix.
    int other_day = t.tm_mday == 6 && t.tm_mon == 11 ? 7 : 6;
    // The leading spaces and tab are expected to be trimmed from the row's text and its tooltip.
    Arrive(*frame, {CFakeNote::Received(7, "bob", "  \tLunch is served", at(12, other_day, 9, 0)),
                    CFakeNote::Received(8, "bob", "Today's", static_cast<uint32_t>(now))});
    CNoteListBox* list = frame->View()->List();
    QCOMPARE(list->count(), 2);
    NoteRowParts old = list->Parts(0, now);
    QCOMPARE(old.text, QString("Lunch is served"));
    QCOMPARE(old.sender, QString("bob"));
    QCOMPARE(list->item(0)->toolTip(), QString("Lunch is served"));
    QCOMPARE(old.date_prefix, QString("(12/%1) ").arg(other_day));
    QCOMPARE(old.time, QString("9:00am"));
    QVERIFY(old.unread && !old.local);
    // A note from today shows no date prefix.
    QCOMPARE(list->Parts(1, now).date_prefix, QString());
    QCOMPARE(list->currentRow(), 1);  // the newest note is selected
    QCOMPARE(frame->Tray()->toolTip(), QString("Quillet - 2 messages"));
    // One arrival of two notes gives one beep.
    QCOMPARE(m_Beeps, 1);
  }

  // A full list makes room by letting its oldest read notes go (the
  // server's archive keeps them); with none read it grows rather than lose
  // a note, and the status bar says so.
  void aFullListLetsItsOldestReadNotesGoAndRefusesNone() {
    auto frame = Start();
    // The status label is found by object name, so it must keep the name "listState".
    auto* state = frame->findChild<QLabel*>("listState");
    QVERIFY(state);
    std::vector<NoteRecord> notes;
    // 200 unread notes fill the list to the size named in the status text, all with the same time.
    for (int i = 1; i <= 200; ++i) notes.push_back(CFakeNote::Received(i, "bob", "note " + std::to_string(i), 1000));
    Arrive(*frame, notes);
    CNoteListBox* list = frame->View()->List();
    QCOMPARE(list->count(), 200);
    QCOMPARE(state->text(), QString("200 notes, 200 unread"));
    // With nothing read, the 201st note is still taken and the list grows past 200.
    Arrive(*frame, {CFakeNote::Received(201, "bob", "note 201", 1000)});
    QCOMPARE(list->count(), 201);
    QCOMPARE(list->currentRow(), 200);  // the newest, selected
    QCOMPARE(state->text(), QString("201 notes, 201 unread: more than 200, until read notes make room"));
    // Id 5 is already listed: the count stays at 201, and the beep count below shows this arrival
    // did not beep.
    Arrive(*frame, {CFakeNote::Received(5, "bob", "note 5", 1000)});  // listed already
    QCOMPARE(list->count(), 201);
    QCOMPARE(m_Beeps, 2);

    // Marks the notes with ids 7 and 3 read. They are now the only read notes, so they are the
    // ones the next arrival lets go.
    for (int row : {6, 2}) {
      list->setCurrentRow(row);
      list->MarkSelectedRead();
    }
    // 201 notes, minus the 2 read ones, plus 1 new one leaves 200, and all of them are unread.
    Arrive(*frame, {CFakeNote::Received(202, "bob", "note 202", 1000)});
    QCOMPARE(list->count(), 200);
    std::vector<int32_t> ids;
    for (const NoteRecord& r : list->Records()) ids.push_back(r.archive_id());
    QVERIFY(std::find(ids.begin(), ids.end(), 3) == ids.end() && std::find(ids.begin(), ids.end(), 7) == ids.end());
    QCOMPARE(ids.front(), 1);
    QCOMPARE(ids.back(), 202);
    QCOMPARE(state->text(), QString("200 notes, 200 unread"));
    QCOMPARE(frame->Tray()->toolTip(), QString("Quillet - 200 messages"));
    QCOMPARE(m_Beeps, 3);
  }

  void aNewNoteAsksForADesktopNotificationThatOpensIt() {
    auto frame = Start();
    // The text holds markup, a newline, a double space and 200 extra characters, to test
    // whitespace folding and the length cut.
    NoteRecord note = CFakeNote::Received(7, "bob", "Lunch <b>is</b>\n served  " + std::string(200, 'x'), 1000);
    note.set_machine("pc2");
    note.set_group("Sales");
    Arrive(*frame, {CFakeNote::Received(6, "carol", "first", 1000), note});
    // Carol's note arrives first in the same batch, so the notification describes bob's newer
    // note.
    QCOMPARE(m_Notifications.size(), size_t{1});  // one for the arrival, of its newest note
    const NoteNotification& shown = m_Notifications[0];
    QCOMPARE(shown.summary, QString("bob on pc2 to Sales"));
    // The newline and the runs of spaces fold into single spaces, while the markup is passed on
    // unchanged.
    QVERIFY(shown.body.startsWith("Lunch <b>is</b> served xxx"));
    QCOMPARE(shown.body.size(), CNoteNotifier::kBodyChars);
    // A body longer than kBodyChars is cut to exactly kBodyChars characters, the last of which is
    // the ellipsis.
    QVERIFY(shown.body.endsWith(QChar(0x2026)));
    QCOMPARE(shown.archive_id, 7);

    CNoteListBox* list = frame->View()->List();
    list->setCurrentRow(0);
    // Opening a note shows a modal window. This timer fires inside that window's event loop and
    // closes it, so the emit below can return.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    emit frame->View()->Notifier()->opened(7);  // the notification clicked
    // Clicking notification 7 selects its row, row 1, and marks only that row read; carol's row
    // stays unread.
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(!list->Parts(1).unread);
    QVERIFY(list->Parts(0).unread);

    CDesktopSettings::SetSwitch(desktop_value::kNotifyOnNewMsg, false);
    // The note is still listed with the switch off, but no second notification is recorded.
    Arrive(*frame, {CFakeNote::Received(8, "bob", "quiet", 1000)});
    QCOMPARE(list->count(), 3);
    QCOMPARE(m_Notifications.size(), size_t{1});
  }

  void aListedNoteIsNotShownAgain() {
    auto frame = Start();
    Arrive(*frame, {CFakeNote::Received(5, "bob", "once", 1000)});
    // The same archive id arriving again adds no row and no beep.
    Arrive(*frame, {CFakeNote::Received(5, "bob", "once", 1000)});
    QCOMPARE(frame->View()->List()->count(), 1);
    QCOMPARE(m_Beeps, 1);
    Arrive(*frame, {CFakeNote::Received(6, "bob", "new", 1000), CFakeNote::Received(5, "bob", "once", 1000)});
    QCOMPARE(frame->View()->List()->count(), 2);
    QCOMPARE(m_Beeps, 2);  // a new note beeps, whatever comes after it
    frame->View()->AddLocalMessage("local one");
    frame->View()->AddLocalMessage("local one");
    // Two identical local messages both get rows, so the count goes from 2 to 4.
    QCOMPARE(frame->View()->List()->count(), 4);  // local messages are never duplicates
  }

  void theRestartedDesktopShowsTheNotesItHadWithTheirReadState() {
    NoteRecord lunch = CFakeNote::Received(5, "bob", "Lunch is served", 1000),
               read = CFakeNote::Received(6, "carol", "read me", 2000);
    lunch.set_group("Sales");
    lunch.set_machine("pc2");
    {
      auto frame = Start();
      // Three notes arrive; dan's is deleted and carol's is read, and the file must reflect both
      // changes.
      Arrive(*frame, {lunch, read, CFakeNote::Received(7, "dan", "delete me", 3000)});
      CMsgBoardView* view = frame->View();
      view->List()->setCurrentRow(2);
      view->OnDelete();
      view->List()->setCurrentRow(1);
      QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
      // The modal window that reading opens is closed by the timer set just above.
      view->OnRead();
      // Local messages are listed but not written to the kept-notes file.
      view->AddLocalMessage("not kept");
    }
    // Destroying the frame at the end of the block has left the kept-notes file unreadable to the
    // group and to others.
    QVERIFY(!(QFile::permissions(kept_notes::Path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    // Carol's note comes back from the file with the read flag set, so the expected record is
    // given the same flag.
    read.set_flags(read.flags() | CNoteListBox::kRead);

    auto frame = Start();
    CNoteListBox* list = frame->View()->List();
    QVERIFY(list->Records() == (std::vector<NoteRecord>{lunch, read}));
    QVERIFY(list->Parts(0).unread && !list->Parts(1).unread);
    QCOMPARE(frame->Tray()->toolTip(), QString("Quillet - 2 messages"));
    QCOMPARE(m_Beeps, 1);  // kept notes are no news
    // New notes come after the kept ones; a kept one brought again is not shown twice.
    NoteRecord later = CFakeNote::Received(8, "bob", "later", 4000);
    // Lunch is already kept, so only the later note is appended, and it goes after the kept ones.
    Arrive(*frame, {later, lunch});
    QVERIFY(list->Records() == (std::vector<NoteRecord>{lunch, read, later}));
    QCOMPARE(m_Beeps, 2);
    frame.reset();
    // A third start reads back the file as the second frame left it when reset.
    QVERIFY(Start()->View()->List()->Records() == (std::vector<NoteRecord>{lunch, read, later}));
  }

  void aDamagedFileOfKeptNotesLoadsWhatIsSound() {
    auto note = [](int32_t id) { return CFakeNote::Received(id, "bob", "note " + std::to_string(id), 1000); };
    // Every damaged variant uses id 3, so a variant that slipped through would show up as an extra
    // note 3.
    NoteRecord local = note(3), untimed = note(3), blank = note(3), unended = note(3), behind = note(2);
    local.set_flags(CNoteListBox::kLocal);
    untimed.set_time(0);
    blank.set_text("");
    // Fills the user field with 'x' so no terminator is left inside it.
    std::fill_n(unended.bytes().begin() + NoteRecord::kUser, NoteRecord::kUserSize, uint8_t{'x'});
    // A stray byte lies 400 bytes into the text field, after the end of the short text.
    behind.bytes()[NoteRecord::kText + 400] = 'z';  // behind the text's end
    std::vector<NoteRecord> many;
    // 250 unread notes, more than a full list holds.
    for (int32_t id = 1; id <= 250; ++id) many.push_back(note(id));
    const struct {
      const char* name;
      QByteArray bytes;
      std::vector<NoteRecord> loaded;
    } cases[] = {
        {"empty", {}, {}},
        {"shorter than a note", Bytes({note(1)}).left(100), {}},
        {"cut off in its second note", Bytes({note(1), note(2)}).chopped(10), {note(1)}},
        {"a local message, a note without time, one without text",
         Bytes({note(1), local, untimed, blank, note(2)}),
         {note(1), note(2)}},
        {"a name running past its field, bytes behind a text", Bytes({unended, behind}), {note(2)}},
        {"a note twice", Bytes({note(1), note(1), note(2)}), {note(1), note(2)}},
        {"more notes than the list holds, none read", Bytes(many), many},
        {"any bytes", QByteArray(static_cast<qsizetype>(10 * NoteRecord::kSize), '\xff'), {}},
    };
    // Each case starts on a wiped machine, writes its bytes as the kept file and starts a new
    // frame.
    for (const auto& c : cases) {
      m_Machine.Clear();
      WriteKept(c.bytes);
      auto frame = Start();
      CNoteListBox* list = frame->View()->List();
      QVERIFY2(list->Records() == c.loaded, (std::string(c.name) + " " + std::to_string(list->Records().size())).c_str());
      // The next change writes the list back sound.
      Arrive(*frame, {note(300)});
      list->setCurrentRow(0);
      frame->View()->OnDelete();
      std::vector<NoteRecord> notes;
      std::copy_if(list->Records().begin(), list->Records().end(), std::back_inserter(notes),
                   [](const NoteRecord& r) { return !(r.flags() & CNoteListBox::kLocal); });
      QVERIFY2(KeptBytes() == Bytes(notes), c.name);
    }

    // A FIFO under the name would hold the start for good: it is passed by,
    // and a file takes its place at the next change.
    m_Machine.Clear();
    QVERIFY(QDir().mkpath(QFileInfo(kept_notes::Path()).path()));
    // Uses the system mkfifo tool and expects it to exit with 0. Reading a FIFO would block until
    // something writes to it.
    QCOMPARE(QProcess::execute("mkfifo", {kept_notes::Path()}), 0);
    auto frame = Start();
    QCOMPARE(frame->View()->List()->count(), 0);
    Arrive(*frame, {note(300)});
    // The first arrival replaced the FIFO with a regular file that holds only note 300.
    QVERIFY(QFileInfo(kept_notes::Path()).isFile());
    QVERIFY(KeptBytes() == Bytes({note(300)}));
  }

  void notesThatCannotBeKeptAreSaidOnce() {
    // A folder at the file's path makes every write of the kept notes fail.
    QVERIFY(QDir().mkpath(kept_notes::Path()));  // a folder where the file belongs
    auto frame = Start();
    CNoteListBox* list = frame->View()->List();
    QCOMPARE(list->count(), 0);
    Arrive(*frame, {CFakeNote::Received(5, "bob", "first", 1000)});
    Arrive(*frame, {CFakeNote::Received(6, "bob", "second", 1000)});
    // Two notes plus one notice: the second failed write adds nothing more.
    QCOMPARE(list->count(), 3);
    // The notice is row 1, between the two notes, and names the path that could not be written.
    QCOMPARE(list->item(1)->text(), QString(text::kNotesNotKept).arg(kept_notes::Path()));
    QVERIFY(list->Parts(1).local);
  }

  void readingMarksTheNoteReadAndDeletingRemovesIt() {
    auto frame = Start();
    Arrive(*frame, {CFakeNote::Received(5, "bob", "read me", 1000), CFakeNote::Received(6, "bob", "and me", 1000)});
    CNoteListBox* list = frame->View()->List();
    list->setCurrentRow(0);
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    // Reading marks only the selected row 0 read; the timer closes the window that reading opens.
    frame->View()->OnRead();
    QVERIFY(!list->Parts(0).unread);
    QVERIFY(list->Parts(1).unread);
    // Deletes the selected, now read, row; the remaining note moves up to row 0 and stays
    // selected.
    frame->View()->OnDelete();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QString("and me"));
    QCOMPARE(list->currentRow(), 0);
    list->clearSelection();
    // With no row selected, reading raises one alert and nothing else.
    list->setCurrentRow(-1);
    frame->View()->OnRead();
    QCOMPARE(m_Messages, QStringList({text::kNothingToRead}));
  }

  void aMissingEngineLeavesARedMessageAndTheErrorTray() {
    // The factory yields no engine. No Settle follows, since nothing is sent to an engine.
    auto frame = std::make_unique<CMainFrame>([] { return platform::ComPtr<INote>(); });
    frame->Start();
    CNoteListBox* list = frame->View()->List();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QString(text::kNoEngine));
    QVERIFY(list->Parts(0).local);
    // The tray shows the error text, and posting and the groups action stay disabled.
    QCOMPARE(frame->Tray()->toolTip(), QString("Quillet - Error"));
    QVERIFY(!frame->Action(CMainFrame::kPost)->isEnabled());
    QVERIFY(!frame->Action(CMainFrame::kGroups)->isEnabled());
  }

  void loginFailuresAreReportedInTheList() {
    // Each login status the engine can return maps to its own text in the list.
    const std::pair<int32_t, const char*> cases[] = {{2005, text::kLoginError2005},
                                                     {2008, text::kLoginServerNotFound},
                                                     {2012, text::kLoginSettingsChanged},
                                                     {2009, text::kLoginFailed}};
    for (const auto& [status, message] : cases) {
      // A new fake for each case, so no queued notes or recorded calls carry over between cases.
      m_Fake = platform::ComPtr<CFakeNote>(new CFakeNote);
      m_Fake->login_ok = false;
      m_Fake->login_status = status;
      // Start settles the failing login, so its message is already row 0 when checked.
      auto frame = Start();
      QCOMPARE(frame->View()->List()->item(0)->text(), QString(message));
      QVERIFY(frame->View()->Failed());
      // At start-up changed network settings wait for a restart, as the message says.
      QCOMPARE(frame->View()->findChild<QTimer*>("loginRetry")->isActive(), status != kLoginServerSettingsChanged);
      Arrive(*frame, {CFakeNote::Received(5, "bob", "not taken", 1000)});
      QCOMPARE(frame->View()->List()->count(), 1);  // no arrivals after a failed start
    }
  }

  // A first login finds no server; the retry timer then drives later logins until one succeeds.
  void logsInAgainWhenTheServerAnswers() {
    m_Fake->login_ok = false;
    m_Fake->login_status = kLoginServerNotFound;
    auto frame = Start();
    CMsgBoardView* view = frame->View();
    // The status label is found by object name "connectionState".
    auto* state = frame->findChild<QLabel*>("connectionState");
    QCOMPARE(view->ConnectionState(), CMsgBoardView::Connection::kNoServer);
    QCOMPARE(frame->Tray()->toolTip(), QString(text::kTrayNoServer));
    QCOMPARE(state->text(), QString(text::kStateNoServer));
    QVERIFY(!frame->Action(CMainFrame::kPost)->isEnabled());
    auto* retry = view->findChild<QTimer*>("loginRetry");
    QVERIFY(retry->isActive());
    // The engine thread has left the timer to us: the next try starts at once.
    auto try_again = [&] {
      // Restarting the timer at 0 fires it on the next event pass. Settle then waits for the login
      // it starts.
      QSignalSpy fired(retry, &QTimer::timeout);
      retry->start(0);
      QVERIFY(fired.wait());
      Settle();
    };
    try_again();  // failing as before, it says nothing new
    QCOMPARE(view->List()->count(), 1);
    QVERIFY(retry->isActive());

    // A server back with other network settings: the engine starts afresh
    // and logs in again, and the try after that starts it afresh first.
    m_Fake->login_status = kLoginServerSettingsChanged;
    m_Fake->calls.Clear();
    try_again();
    // On a settings-changed status the engine is started afresh and logged in again within the
    // same try.
    QCOMPARE(m_Fake->calls.All(), (std::vector<std::string>{"Login", "InitNotes", "Login"}));
    QCOMPARE(view->List()->count(), 1);  // no word of a restart the desktop does itself
    QVERIFY(retry->isActive());
    m_Fake->calls.Clear();
    try_again();
    // Because the last status was a settings change, this try first starts the engine afresh, then
    // repeats the same round.
    QCOMPARE(m_Fake->calls.All(), (std::vector<std::string>{"InitNotes", "Login", "InitNotes", "Login"}));
    QCOMPARE(view->List()->count(), 1);

    m_Fake->login_ok = true;
    // The fake now accepts the login and reports one group, which the view must pick up.
    m_Fake->login_status = kLoginDone;
    m_Fake->my_groups = {"Staff"};
    try_again();
    QVERIFY(!view->Failed());
    QVERIFY(!retry->isActive());
    QCOMPARE(state->text(), QString(text::kStateConnected));
    // The tooltip counts the one row already listed, the earlier notice.
    QCOMPARE(frame->Tray()->toolTip(), QString("Quillet - 1 messages"));
    QVERIFY(view->Groups().Contains("Staff"));
    Arrive(*frame, {CFakeNote::Received(9, "bob", "after the restart", 1000)});
    QCOMPARE(view->List()->count(), 2);
    QCOMPARE(view->List()->item(1)->text(), QString("after the restart"));

    // A call that found no server starts the same round.
    view->ServerLost();
    QCOMPARE(view->ConnectionState(), CMsgBoardView::Connection::kNoServer);
    QVERIFY(view->Failed());
    try_again();
    QCOMPARE(view->ConnectionState(), CMsgBoardView::Connection::kConnected);
    QCOMPARE(view->List()->count(), 2);
  }

  void everyControlHasANameForAssistiveTechnology() {
    auto frame = Start();
    CAddressList chosen, available;
    // The dialogs are built on the fake and on empty address lists; only their child widgets are
    // inspected.
    CNoteTextDialog text_dialog(m_Fake.Get(), true, &chosen, &available);
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    CPreferencesDialog preferences;
    CGroupsDialog groups({"Sales"}, {"Staff"});
    CNoteDetailDialog detail(CFakeNote::Received(1, "bob", "hi", 1000));
    CGroupMembersDialog members("Sales", {});
    for (QWidget* window : std::initializer_list<QWidget*>{frame.get(), &text_dialog, &address, &preferences, &groups,
                                                            &detail, &members}) {
      QHash<QWidget*, QString> labelled;
      // A label with a buddy names that buddy.
      for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy()) labelled[label->buddy()] = label->text();
      for (QWidget* control : window->findChildren<QWidget*>()) {
        bool named_by_text = qobject_cast<QAbstractButton*>(control) != nullptr;
        // Only item views, line edits and plain text editors need a name. Buttons are skipped
        // because their text names them.
        bool needs_label = qobject_cast<QAbstractItemView*>(control) || qobject_cast<QLineEdit*>(control) ||
                           qobject_cast<QPlainTextEdit*>(control);
        if (!needs_label || named_by_text) continue;
        // On failure, the message gives the window's class and the control's object name so the
        // control can be found.
        QVERIFY2(!control->accessibleName().isEmpty() || labelled.contains(control),
                 qPrintable(window->metaObject()->className() + QString(" ") + control->objectName()));
      }
    }
    // Lets any engine calls the dialogs started return before the fake is released in cleanup().
    Settle();
  }

  void oneQuilletPerMachineAndNoneBesideTheAdministrationProgram() {
    SingleInstance first = Take();
    QVERIFY(first.allowed);
    SingleInstance second = Take();
    QVERIFY(!second.allowed);
    QCOMPARE(second.refusal, QString(text::kAlreadyRunning));
    // Replacing first with an empty value releases its hold, so the next refusal can only come
    // from the administration mutex.
    first = SingleInstance();
    std::unique_ptr<platform::MachineMutex> admin = platform::MachineMutex::Create("TeamquillAdmin");
    // Holding the administration program's mutex must block Take even though no other desktop is
    // running.
    QVERIFY(admin && admin->TryAcquire());
    SingleInstance beside_admin = Take();
    QVERIFY(!beside_admin.allowed);
    QCOMPARE(beside_admin.refusal, QString(text::kAdminRunning));
    admin.reset();
    // Once the administration mutex is released, a desktop may start again.
    QVERIFY(Take().allowed);
  }

  void stealthModeShowsOnlyTheListAndKeepsItsPlace() {
    auto frame = Start();
    CMsgBoardView* view = frame->View();
    // Stealth mode hides the menu bar, drops the window frame and shows the widget named "13"
    // while hiding the one named "10".
    frame->Action(CMainFrame::kStealth)->trigger();
    QVERIFY(view->Stealth());
    QVERIFY(!frame->menuBar()->isVisible());
    QVERIFY(frame->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!view->findChild<QWidget*>("10")->isVisible());
    QVERIFY(view->findChild<QWidget*>("13")->isVisible());
    QuietModePos pos;
    // The first switch to stealth stores a place: the top right corner of the available area, one
    // third of its width wide.
    QVERIFY(CDesktopSettings::ReadQuietModePos(&pos));  // the top right corner, a third of the screen wide
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(pos.right(), screen.width());
    QCOMPARE(pos.right() - pos.left(), screen.width() / 3);
    QCOMPARE(pos.top(), 0);

    // Clicking "13" leaves stealth and restores the menu and the widget named "10".
    QTest::mouseClick(view->findChild<QPushButton*>("13"), Qt::LeftButton);
    QVERIFY(!view->Stealth());
    QVERIFY(frame->menuBar()->isVisible());
    QVERIFY(view->findChild<QWidget*>("10")->isVisible());
    QVERIFY(frame->width() >= screen.width() / 2);

    // The arguments are left, top, right and bottom. So (100, 120, 400, 220) becomes the geometry
    // 100, 120 with width 300 and height 100 below.
    pos.set(100, 120, 400, 220);
    CDesktopSettings::WriteQuietModePos(pos);
    frame->Action(CMainFrame::kStealth)->trigger();
    QCOMPARE(frame->geometry(), QRect(100, 120, 300, 100));  // a stored place is used
  }

  void stealthRoundTripPutsTheFrameBackWhereItWas() {
    auto frame = Start();
    // This place and size must survive a switch into stealth and back.
    frame->move(150, 90);
    frame->resize(470, 330);
    frame->Action(CMainFrame::kStealth)->trigger();
    QTest::mouseClick(frame->View()->findChild<QPushButton*>("13"), Qt::LeftButton);
    QCOMPARE(frame->pos(), QPoint(150, 90));
    QCOMPARE(frame->size(), QSize(470, 330));

    // Started in stealth mode at the top of the screen: the title bar comes
    // back inside the work area.
    CDesktopSettings::SetSwitch(desktop_value::kSealthMode, true);
    m_Fake->pref_quiet = 1;
    auto stealthy = Start();
    QVERIFY(stealthy->View()->Stealth());
    QTest::mouseClick(stealthy->View()->findChild<QPushButton*>("13"), Qt::LeftButton);
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // After leaving stealth, the whole title bar lies inside the work area, not above its top
    // edge.
    QVERIFY(area.contains(stealthy->frameGeometry().topLeft()));
    QVERIFY(stealthy->frameGeometry().top() >= area.top());
  }

  void theWindowComesBackWhereItWasLeft() {
    auto frame = Start();
    frame->move(130, 70);
    frame->resize(480, 340);
    frame->close();
    // The geometry stored when the window closed is used by the next start.
    QCOMPARE(Start()->geometry(), frame->geometry());

    frame->Action(CMainFrame::kStealth)->trigger();  // the normal place is kept, not stealth mode's
    frame->close();
    // Closing while in stealth still stores the normal place, 130, 70.
    QCOMPARE(Start()->pos(), QPoint(130, 70));

    QuietModePos gone;
    // A 500 by 400 rectangle far off to the top left; the next start must move the window onto the
    // primary screen.
    gone.set(-5000, -5000, -4500, -4600);  // a screen that is no longer there
    CDesktopSettings::WriteWindowPos(gone);
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(Start()->pos()));
  }

  void goAwayWithoutATrayOnlyMinimises() {
    // The tray check reports no tray, so Go Away must not hide the window, since nothing could
    // bring it back.
    CMainFrame::SetTrayCheck([] { return false; });
    auto frame = Start();
    QTest::keyClick(frame.get(), Qt::Key_F2);
    QVERIFY(frame->isVisible());
    QVERIFY(frame->isMinimized());
    // Only minimising; the start-hidden switch is left off.
    QVERIFY(!CDesktopSettings::Switch(desktop_value::kStartHidden));
    frame.reset();
    CDesktopSettings::SetSwitch(desktop_value::kStartHidden, true);  // as an older Go Away left it
    // Without a tray, a stored start-hidden switch is ignored and the window still shows.
    QVERIFY(Start()->isVisible());
  }

  void goAwayHidesAndTheTrayBringsItBack() {
    CMainFrame::SetTrayCheck([] { return true; });
    auto frame = Start();
    QTest::keyClick(frame.get(), Qt::Key_F2);
    // With a tray, Go Away hides the window and stores the start-hidden switch.
    QVERIFY(CDesktopSettings::Switch(desktop_value::kStartHidden));
    QVERIFY(!frame->isVisible());
    // A double click on the tray icon shows the window and turns the switch off again.
    emit frame->Tray()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(frame->isVisible() && !frame->isMinimized());
    QVERIFY(!CDesktopSettings::Switch(desktop_value::kStartHidden));
  }

  void shutDownLogsOutAndShutsTheEngine() {
    {
      // Leaving this block destroys the frame, which runs the shutdown.
      auto frame = Start();
    }
    const std::vector<std::string> calls = m_Fake->calls.All();
    QCOMPARE(calls.back(), std::string("ShutdownNotes"));
    // The last two engine calls are Logout followed by ShutdownNotes.
    QCOMPARE(calls[calls.size() - 2], std::string("Logout"));
  }
};

QTEST_MAIN(DesktopWindowTest)
#include "desktop_window_test.moc"
