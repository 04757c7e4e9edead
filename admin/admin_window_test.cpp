// Quilladmin's main window driven as an administrator would, on fakes of
// Quillcore's objects.
#include <QHeaderView>
#include <QMenuBar>
#include <QStatusBar>
#include <atomic>
#include <future>
#include <QTest>

#include "admin/admin_frame.h"
#include "admin/admin_strings.h"
#include "admin/login_dialog.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/client_settings.h"
#include "shared/gui/testing/fake_note.h"
#include "shared/gui/testing/fake_quilladmin.h"
#include "shared/gui/testing/window_driver.h"
#include "shared/gui/user_alerts.h"

namespace {

// Builds a local time from calendar fields: tm_year counts from 1900 and tm_mon from 0, so month
// 12 becomes tm_mon 11. A tm_isdst of -1 lets mktime decide whether daylight saving applies, so
// the hour and minute given are the wall-clock ones the lists later show, e.g. 13:05 shown as
// "01:05 pm".
std::time_t At(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Reads one column of every top-level row in display order, so a comparison checks the order left
// by sorting or deleting as well as the texts.
QStringList Column(QTreeWidget* list, int column) {
  QStringList texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(column);
  return texts;
}

}  // namespace

// Each test builds a whole frame through Start on the fakes init makes fresh. The frame reaches
// those fakes only through the engine factories handed to it, and the fakes record each call as
// text, which the tests compare afterwards.
class AdminWindowTest : public QObject {
  Q_OBJECT

 private:
  // The machine and user the program runs as. The Administrator/adminpc row in init matches them,
  // which is what the refusal to delete oneself is tested against.
  platform::testing::ScopedMachine m_Machine{"adminpc", "Administrator"};
  platform::ComPtr<CFakeNote> m_Note;
  platform::ComPtr<CFakeQuilladmin> m_Admin;
  // Every text shown or asked through user_alerts, in order; the handlers installed in init fill
  // it instead of opening boxes.
  QStringList m_Messages;
  // The reply every yes/no question gets.
  bool m_Answer = true;

  // Starts the program; the login dialog is answered with each password in
  // turn, then cancelled. The fake server takes only m_RightPassword.
  std::unique_ptr<CAdminFrame> Start(std::vector<QString> passwords = {"not the default"}) {
    // The last password is taken as the right one, so {"wrong", "right"} succeeds on its second
    // try when the server is up. An empty list leaves no right password, and the dialog is
    // cancelled at its first showing.
    m_RightPassword = passwords.empty() ? QString() : passwords.back();
    // Each factory call wraps the same fake in a new ComPtr, so an engine started afresh after a
    // refused login still records into the calls the test reads.
    auto frame = std::make_unique<CAdminFrame>(CAdminFrame::Engines{
        [this] { return platform::ComPtr<INote>(m_Note.Get()); },
        [this] { return platform::ComPtr<IQuilladmin>(m_Admin.Get()); },
        [this, passwords, asked = size_t(0)](QWidget*) mutable -> std::optional<QString> {
          // Counts every showing of the dialog, including one that ends in a cancel.
          ++m_Asked;
          if (asked == passwords.size()) return std::nullopt;
          const QString& password = passwords[asked++];
          // Set before the password is returned, so the login the frame then starts already sees
          // whether this try is to succeed.
          m_Note->login_ok = m_ServerUp && password == m_RightPassword;
          return password;
        }});
    frame->Start();
    // The login and the first refresh run on the engine worker.
    auto settled = [&] {
      // Settled once the frame has left kLoggingIn and the view is not busy, i.e. the login and
      // the first refresh have both come back from the worker; qWaitFor keeps the event loop
      // running while it polls.
      return frame->CurrentState() != CAdminFrame::State::kLoggingIn && !frame->View()->Busy();
    };
    if (!QTest::qWaitFor(settled)) qFatal("the login did not settle");
    // A cancelled or failed login leaves the frame in a state other than kLoggedIn.
    m_Started = frame->CurrentState() == CAdminFrame::State::kLoggedIn;
    return frame;
  }
  QString m_RightPassword;
  bool m_ServerUp = true;
  int m_Asked = 0;
  bool m_Started = false;

 private slots:
  // Clears the machine's stored values, so a setting written by one test or case cannot reach the
  // next.
  void init() {
    m_Machine.Clear();
    m_Note = platform::ComPtr<CFakeNote>(new CFakeNote);
    m_Admin = platform::ComPtr<CFakeQuilladmin>(new CFakeQuilladmin);
    // Mixed case in server order, so a byte-wise sort visibly differs from a case-blind one: 'S'
    // sorts before 'a' and 's'.
    m_Note->all_groups = {"staff", "Sales", "admins"};
    // Three times chosen to exercise the 12-hour format: 13:05 gives "01:05 pm", 00:07 gives
    // "00:07 am", and 12:30 stays "12:30 pm".
    std::time_t afternoon = At(2026, 12, 6, 13, 5), midnight = At(2026, 1, 2, 0, 7), noon = At(2026, 3, 4, 12, 30);
    // bob's last login of 0 is what the view shows as never logged in; the other rows differ in
    // time and flags so each column text appears.
    m_Admin->users = {CFakeQuilladmin::User("Administrator", "adminpc", static_cast<int32_t>(afternoon), true, true, true),
                      CFakeQuilladmin::User("bob", "pc2", 0, false, false, false),
                      CFakeQuilladmin::User("ann", "pc1", static_cast<int32_t>(afternoon), false, false, false),
                      CFakeQuilladmin::User("cy", "pc3", static_cast<int32_t>(midnight), false, true, false),
                      CFakeQuilladmin::User("dee", "pc4", static_cast<int32_t>(noon), false, false, true)};
    // Two archived notes, ids 100 and 101; the second is the one the delete test asks about and
    // removes.
    for (auto [id, time, sender] : {std::tuple{100, afternoon, "bob/pc2"}, std::tuple{101, midnight, "ann/pc1"}}) {
      ArchiveSummary s;
      s.set_id(id);
      s.set_time(static_cast<int32_t>(time));
      s.set_sender(sender);
      m_Admin->archive.push_back(s);
    }
    m_Messages.clear();
    m_Answer = true;
    m_ServerUp = true;
    m_Asked = 0;
    // Shown texts are recorded instead of displayed, so the tests run unattended; questions are
    // recorded too and answered with m_Answer.
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
    user_alerts::SetQuestionHandler([this](QWidget*, const QString& text) {
      m_Messages << text;
      return m_Answer;
    });
  }
  // Drops the test's references to the fakes; init builds new ones for the next test or case.
  void cleanup() {
    m_Note = nullptr;
    m_Admin = nullptr;
  }

  void logsInAsAnAdministratorAndLoadsTheLists() {
    auto frame = Start();
    QVERIFY(m_Started);
    QCOMPARE(QString::fromStdString(m_Note->login_user), QString("Administrator"));
    // The administration engine logs in with multicast off.
    QCOMPARE(m_Note->use_multicast, 0);
    // The administration object is bound to the very note object that logged in.
    QCOMPARE(m_Admin->bound_note, static_cast<INote*>(m_Note.Get()));
    QCOMPARE(frame->windowTitle(), QString("Quillet Administration - Groups"));
    QCOMPARE(Column(frame->View(), 0), QStringList({"staff", "Sales", "admins"}));
    // The first row starts as the current one, so a command can act without a click.
    QCOMPARE(frame->View()->currentItem(), frame->View()->topLevelItem(0));
  }

  // The engine log is the machine's, as the desktop reads it: a path longer
  // than the engine's buffer means no log, never a log under a cut name.
  void theEngineLogIsTheMachines() {
    // kLogFileSize - 1 characters: the longest path that is still handed to the engine whole.
    const std::string longest(client_value::kLogFileSize - 1, 'l');
    // Each case: what is stored on the machine (nullopt or -1 meaning nothing written) and what
    // the engine should be given; e.g. a stored verbose of 2 gives 0, since only 1 is passed on.
    const struct {
      const char* what;
      std::optional<std::string> stored;
      int32_t stored_verbose;
      std::optional<std::string> given;
      int32_t verbose;
    } cases[] = {
        {"none", std::nullopt, -1, std::nullopt, 0},
        {"a path, verbose", "/var/log/quilladmin.log", 1, "/var/log/quilladmin.log", 1},
        {"verbose only at 1", "/var/log/quilladmin.log", 2, "/var/log/quilladmin.log", 0},
        {"the longest path", longest, 0, longest, 0},
        {"one character too long", longest + "l", 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
      // Compares the case's address with the array's start, so the first case uses the machine
      // init already prepared and each later one gets a new machine and new fakes.
      if (&c != cases) {  // each case on a fresh machine
        cleanup();
        init();
      }
      if (c.stored) CClientSettings::Values().WriteText(client_value::kLogFile, *c.stored);
      if (c.stored_verbose != -1) CClientSettings::Values().WriteNumber(client_value::kLogVerbose, c.stored_verbose);
      {
        // The frame lives only in this block, so it has logged out and shut down before the log
        // settings it passed are checked.
        auto frame = Start();
        QVERIFY2(m_Started, c.what);
      }
      // Compares the optionals whole: a path that was not passed must be absent, not empty.
      QVERIFY2(m_Note->log_file == c.given, c.what);
      QVERIFY2(m_Note->verbose == c.verbose, c.what);
    }
  }

  // The default password is known to everybody: logging in with it is
  // answered with a warning, once the login has succeeded.
  void theDefaultPasswordIsWarnedOf() {
    // The lowercase row shows the comparison with the default password is case-sensitive; with the
    // server down the login never succeeds, so no warning is given, only the refusal and the
    // failure.
    const struct {
      const char* password;
      bool server_up;
      QStringList messages;
    } cases[] = {{"Vesta", true, {text::kDefaultPasswordInUse}},
                 {"not the default", true, {}},
                 {"vesta", true, {}},
                 {"Vesta", false, {text::kLoginRefused, text::kLoginFailed}}};
    for (const auto& c : cases) {
      // init runs once per test function, not once per case, so each case clears what the last one
      // recorded.
      m_Messages.clear();
      m_ServerUp = c.server_up;
      auto frame = Start({c.password});
      QCOMPARE(m_Started, c.server_up);
      QCOMPARE(m_Messages, c.messages);
    }
  }

  // A refused login brings the dialog back; the next password is tried with
  // the engine started afresh (the server name may have been corrected).
  void aRefusedLoginLetsTheAdministratorTryAgain() {
    // Two wrong passwords, then the right one.
    auto frame = Start({"wrong", "also wrong", "right"});
    QVERIFY(m_Started);
    QCOMPARE(m_Asked, 3);
    // One refusal for each wrong password, and no failure message, since the third try succeeds.
    QCOMPARE(m_Messages, QStringList({text::kLoginRefused, text::kLoginRefused}));
    const std::vector<std::string> calls = m_Note->calls.All();
    // The engine is initialised once per try, three in all.
    QCOMPARE(std::count(calls.begin(), calls.end(), "InitNotes"), 3);
    QCOMPARE(Column(frame->View(), 0), QStringList({"staff", "Sales", "admins"}));
  }

  void aCancelledLoginEndsTheProgram() {
    // Two runs: with no passwords the dialog is cancelled at once; with the server down even
    // "right" is refused, the dialog returns, and the cancel that follows ends the program.
    for (std::vector<QString> passwords : {std::vector<QString>{}, std::vector<QString>{"wrong", "right"}}) {
      m_Messages.clear();
      m_ServerUp = false;
      auto frame = Start(passwords);
      QVERIFY(!m_Started);
      QCOMPARE(m_Messages.last(), QString(text::kLoginFailed));
    }
  }

  void theLoginDialogShowsItsWholeTitle() {
    CLoginDialog dialog;
    QFont bold = dialog.font();
    bold.setBold(true);
    // Wider than the title drawn in bold, so the title is not cut off.
    QVERIFY(dialog.sizeHint().width() > QFontMetrics(bold).horizontalAdvance(text::kLoginTitle));
    QCOMPARE(dialog.windowTitle(), QString(text::kLoginTitle));
  }

  void userRowsSayWhenAndWhat() {
    auto frame = Start();
    // Switching lists renames the window and the list's accessible name.
    frame->Action("users")->trigger();
    QCOMPARE(frame->windowTitle(), QString("Quillet Administration - Users"));
    QCOMPARE(frame->View()->accessibleName(), QString("Users"));
    QTreeWidget* list = frame->View();
    QCOMPARE(list->headerItem()->text(2), QString("Last Login"));
    // Login times show month/day with two spaces before a 12-hour time; a row logged in now or
    // never logged in shows a text instead of a time.
    QCOMPARE(Column(list, 2), QStringList({"<logged in now>", "<has never logged in>", "12/06  01:05 pm",
                                           "01/02  00:07 am", "03/04  12:30 pm"}));
    QCOMPARE(Column(list, 4), QStringList({"Admin Privileges", "", "Not receiving multicast",
                                           "Admin Privileges, Not receiving multicast", ""}));
    QCOMPARE(Column(list, 3)[0], QString("1.5.0"));
    frame->Action("archive")->trigger();
    // Archive rows carry the year as well.
    QCOMPARE(Column(list, 0), QStringList({"12/06/2026  01:05 pm", "01/02/2026  00:07 am"}));
    // On the archive, the edit command reads as viewing details.
    QCOMPARE(frame->Action("edit")->text(), QString(text::kViewDetailsItem));
  }

  void headerClicksTurnOneSharedDirection() {
    auto frame = Start();
    QTreeWidget* list = frame->View();
    QHeaderView* header = list->header();
    // Emits the header signal directly, as a mouse click on that section would.
    auto click = [&](int column) { emit header->sectionClicked(column); };
    click(0);
    QCOMPARE(Column(list, 0), QStringList({"staff", "admins", "Sales"}));  // the first click: descending, byte-wise
    click(0);
    QCOMPARE(Column(list, 0), QStringList({"Sales", "admins", "staff"}));
    frame->Action("users")->trigger();
    // The direction turns again on the new list; latest login first, with bob's 0 last.
    click(2);  // descending by the last login time
    QCOMPARE(Column(list, 0), QStringList({"Administrator", "ann", "dee", "cy", "bob"}));
    click(3);  // no key: only the direction turns
    QCOMPARE(Column(list, 0), QStringList({"Administrator", "ann", "dee", "cy", "bob"}));
    // click(3) turned the direction to ascending, so this third turn makes the sort descending;
    // byte-wise 'p' sorts after 'a', so adminpc comes last.
    click(1);  // so this one is descending
    QCOMPARE(Column(list, 1), QStringList({"pc4", "pc3", "pc2", "pc1", "adminpc"}));
  }

  void deleteAsksRefusesYourselfAndRemovesTheRow() {
    auto frame = Start();
    CAdminView* view = frame->View();
    // Row 1 is Sales in server order.
    view->setCurrentItem(view->topLevelItem(1));
    // A "no" to the question removes nothing and sends nothing.
    m_Answer = false;
    view->OnDelete();
    QCOMPARE(m_Messages.last(), QString("Are you sure you want to delete: 'Sales' ?"));
    QCOMPARE(view->topLevelItemCount(), 3);
    m_Answer = true;
    // The server refuses the delete, but the row has gone already; the failure shows only once the
    // worker answers.
    m_Admin->delete_ok = false;
    view->OnDelete();
    QCOMPARE(Column(view, 0), QStringList({"staff", "admins"}));  // removed at once, and either way
    QTRY_VERIFY(!view->Busy());
    QCOMPARE(m_Messages.last(), QString(text::kDeleteFailed));
    QCOMPARE(m_Admin->calls.All().back(), std::string("DeleteGroup Sales"));
    // The refused call counts as no answer from the server.
    QCOMPARE(frame->ConnectionLabel()->text(), QString(text::kNoAnswer));
    QCOMPARE(view->currentItem()->text(0), QString("staff"));

    frame->Action("users")->trigger();
    // Row 0 is Administrator on adminpc, the user and machine the program runs as: refused without
    // a question.
    view->setCurrentItem(view->topLevelItem(0));
    m_Messages.clear();
    view->OnDelete();
    QCOMPARE(m_Messages, QStringList({text::kCannotDeleteYourself}));
    QCOMPARE(view->topLevelItemCount(), 5);

    // A note of the archive is asked about by when and from whom it came.
    frame->Action("archive")->trigger();
    // Row 1 is note 101; the question names it by its time and sender, with two spaces between.
    view->setCurrentItem(view->topLevelItem(1));
    m_Answer = false;
    view->OnDelete();
    QCOMPARE(m_Messages.last(), QString("Are you sure you want to delete: '01/02/2026  00:07 am  ann/pc1' ?"));
    QCOMPARE(view->topLevelItemCount(), 2);
    const std::vector<std::string> asked = m_Admin->calls.All();
    // Answering "no" sends no delete.
    QVERIFY(std::find(asked.begin(), asked.end(), "DeleteNoteArch 101") == asked.end());
    m_Answer = true;
    m_Admin->delete_ok = true;
    view->OnDelete();
    QCOMPARE(view->topLevelItemCount(), 1);
    QTRY_VERIFY(!view->Busy());
    QCOMPARE(m_Admin->calls.All().back(), std::string("DeleteNoteArch 101"));
    // A successful delete marks the server as answering again.
    QCOMPARE(frame->ConnectionLabel()->text(), QString(text::kConnected));

    // With nothing selected, edit only reports it.
    view->clearSelection();
    m_Messages.clear();
    view->OnEdit();
    QCOMPARE(m_Messages, QStringList({text::kNothingSelected}));
  }

  // Refresh waits for the server on the engine worker: the window goes on
  // answering, shows what runs, and offers no second call meanwhile.
  void refreshLeavesTheWindowAtHand() {
    auto frame = Start();
    CAdminView* view = frame->View();
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> asked = false;
    // Bounded, so that a refresh on the window's thread fails the test instead of hanging it.
    m_Admin->server_wait = [&asked, answered] {
      asked = true;
      answered.wait_for(std::chrono::seconds(20));
    };
    frame->Action("refresh")->trigger();
    // Waits, with the event loop running, until the worker has reached the server.
    QTRY_VERIFY(asked);
    // Switching lists still works mid-refresh and shows the lists already held: five users.
    frame->Action("users")->trigger();
    QCOMPARE(frame->windowTitle(), QString("Quillet Administration - Users"));
    QCOMPARE(view->topLevelItemCount(), 5);
    QVERIFY(view->Busy());
    QCOMPARE(view->viewport()->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(frame->statusBar()->currentMessage(), QString(text::kRefreshing));
    for (const char* name : {"refresh", "add", "delete", "edit", "preferences"})
      QVERIFY2(!frame->Action(name)->isEnabled(), name);
    // With the view busy, the Delete key neither asks nor sends.
    QTest::keyClick(view, Qt::Key_Delete);  // nothing asked, nothing sent
    QVERIFY(!m_Messages.contains(QString("Are you sure you want to delete: 'bob/pc2' ?")));

    // Changed before the release, so the refresh, once let go, returns four users.
    m_Admin->users.pop_back();  // the server's answer, once it comes
    answer.set_value();
    QTRY_VERIFY(!view->Busy());
    QCOMPARE(view->topLevelItemCount(), 4);
    QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(frame->statusBar()->currentMessage(), QString());
    for (const char* name : {"refresh", "add", "delete", "edit", "preferences"})
      QVERIFY(frame->Action(name)->isEnabled());
    // The wait refers to asked, a local of this test, so it is removed before the test returns.
    m_Admin->server_wait = nullptr;
  }

  // A dialog's calls run on the engine worker too: the window waits for each
  // showing why, with its commands off, and the dialog opens with the answer.
  void dialogsWaitForTheServerWithoutFreezing() {
    auto frame = Start();
    CAdminView* view = frame->View();
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> asked = false;
    m_Admin->server_wait = [&asked, answered] {
      asked = true;
      answered.wait_for(std::chrono::seconds(20));
    };
    bool waited_busy = false;
    // Fires every 5 ms only while the event loop runs; once the server call has started, it
    // records the window's state during the wait and then releases the call.
    QTimer watch;  // turns while the window waits, unless the call froze it
    connect(&watch, &QTimer::timeout, [&] {
      if (!asked) return;
      watch.stop();
      waited_busy = view->Busy() && frame->statusBar()->currentMessage() == text::kWaiting &&
                    !frame->Action("edit")->isEnabled();
      answer.set_value();
    });
    watch.start(5);
    QStringList others;
    // Run when the group dialog opens, after its server calls have come back; it records the other
    // users and cancels with button 2.
    WhenOpened(view, "group", [&others](QDialog* dialog) {
      others = Rows(dialog, "others");
      Click(dialog, "2");
    });
    view->setCurrentItem(view->topLevelItem(0));
    view->OnEdit();
    // True only if the timer ran during the wait, so the window kept handling events while the
    // call ran.
    QVERIFY(waited_busy);
    // The dialog opened holding the answer's rows: five users.
    QCOMPARE(others.size(), 5);
    QVERIFY(!view->Busy());
    QVERIFY(frame->Action("edit")->isEnabled());
    m_Admin->server_wait = nullptr;
  }

  void failedLoadsAreReportedAndLeaveTheirListEmpty() {
    // Both loads fail, but the groups, loaded first, still arrive.
    m_Admin->users_ok = false;
    m_Admin->archive_ok = false;
    auto frame = Start();
    // One message per failed load, users before archive.
    QCOMPARE(m_Messages, QStringList({text::kUsersLoadFailed, text::kArchiveLoadFailed}));
    QCOMPARE(frame->View()->Lists().m_Groups.size(), size_t(3));
    QVERIFY(frame->View()->Lists().m_Users.empty());
  }

  void logsOutAndShutsDownAtTheEnd() {
    { auto frame = Start(); }
    const std::vector<std::string> calls = m_Note->calls.All();
    QCOMPARE(calls.back(), std::string("ShutdownNotes"));
    // Logout comes just before the shutdown.
    QCOMPARE(calls[calls.size() - 2], std::string("Logout"));
  }
};

QTEST_MAIN(AdminWindowTest)
#include "admin_window_test.moc"
