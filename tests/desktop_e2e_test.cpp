// The desktop, offscreen, logged in to a real Quillet Service on another
// simulated host, shows the note that bob posts to its user from a third,
// and shows it again when it starts anew.
#include <QApplication>
#include <QTest>

#include "desktop/main_frame.h"
#include "desktop/note_notifier.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/gui/engine_objects.h"
#include "tests/support/test_lan.h"

class DesktopEndToEndTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<quillet::testing::TestLan> m_Lan;
  QStringList m_Notified;  // the bodies of the desktop notifications asked for

 private slots:
  void initTestCase() {
    QVERIFY(platform::testing::InPrivateNetwork());
    // Notifications are kept here rather than sent to whatever session bus
    // the machine running the tests has.
    CNoteNotifier::SetHandler([this](const NoteNotification& shown) { m_Notified << shown.body; });
    m_Lan = std::make_unique<quillet::testing::TestLan>(
        "alice", std::vector<std::pair<std::string, std::string>>{{"quillserver", "SYSTEM"}, {"bob", "bob"}});
    QCOMPARE(m_Lan->error(), std::string());
    QVERIFY(m_Lan->StartService("quillserver"));
  }
  void cleanupTestCase() {
    CNoteNotifier::SetHandler({});
    QCOMPARE(m_Lan->StopService(), std::optional<int>(0));
    m_Lan.reset();
  }

  void showsANotePostedToItsUser() {
    QVERIFY(m_Lan->SetUpClient("alice"));
    CMainFrame frame(CreateNoteEngine);
    frame.Start();
    QTRY_VERIFY_WITH_TIMEOUT(!frame.View()->Failed(), 30000);  // the login runs off the window's thread
    QCOMPARE(frame.Tray()->toolTip(), QString("Quillet - 0 messages"));

    QVERIFY(m_Lan->SetUpClient("bob", "quillserver"));
    QCOMPARE(m_Lan->Run("bob", "quillctl", {"post", "-u", "alice/alice", "Lunch is served"}).first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Tray()->toolTip(), QString("Quillet - 1 messages"), 10000);
    QCOMPARE(frame.View()->List()->item(0)->text(), QString("Lunch is served"));
    QTRY_COMPARE_WITH_TIMEOUT(m_Notified, QStringList{"Lunch is served"}, 10000);
  }

  void logsInWhenTheServerComesAfterIt() {
    QCOMPARE(m_Lan->StopService(), std::optional<int>(0));
    QVERIFY(m_Lan->SetUpClient("alice"));
    CMainFrame frame(CreateNoteEngine);
    frame.Start();
    QTRY_COMPARE_WITH_TIMEOUT(frame.View()->ConnectionState(), CMsgBoardView::Connection::kNoServer, 30000);
    // The note of the run before, kept, then the login failure, said once.
    QCOMPARE(frame.View()->List()->count(), 2);
    QCOMPARE(frame.View()->List()->item(0)->text(), QString("Lunch is served"));

    QVERIFY(m_Lan->StartService("quillserver"));
    QTRY_COMPARE_WITH_TIMEOUT(frame.View()->ConnectionState(), CMsgBoardView::Connection::kConnected, 60000);
    QVERIFY(m_Lan->SetUpClient("bob", "quillserver"));
    QCOMPARE(m_Lan->Run("bob", "quillctl", {"post", "-u", "alice/alice", "Back again"}).first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Tray()->toolTip(), QString("Quillet - 3 messages"), 10000);
    QCOMPARE(frame.View()->List()->item(2)->text(), QString("Back again"));
  }
};

int main(int argc, char** argv) {
  // This process is alice's machine for every test. Its variables are set
  // before QtTest's watchdog thread starts: that thread reads the
  // environment as each test begins, and a setenv beside it can crash it.
  platform::testing::ScopedMachine alice("alice", "alice");
  QApplication app(argc, argv);
  DesktopEndToEndTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "desktop_e2e_test.moc"
