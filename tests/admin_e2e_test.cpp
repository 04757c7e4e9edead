// Quilladmin, offscreen, logged in to a real Quillet Service on another
// simulated host as the Administrator: it adds a group and a user, makes the
// user a member through the Group dialog, and reads a note bob posted.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "admin/admin_frame.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/gui/engine_objects.h"
#include "shared/gui/testing/window_driver.h"
#include "shared/gui/user_alerts.h"
#include "tests/support/test_lan.h"

// A Qt test object that drives a real `CAdminFrame` against the service on a simulated LAN. Its
// single test runs its steps in order, and later steps depend on the group and user that earlier
// steps create.
class AdminEndToEndTest : public QObject {
  Q_OBJECT

 private:
  // Created in `initTestCase` with the server and bob's machine, and stopped in `cleanupTestCase`,
  // which expects exit code 0.
  std::unique_ptr<quillet::testing::TestLan> m_Lan;
  // Collects every text sent through `user_alerts`, so a step can check for a success message
  // instead of a dialog appearing.
  QStringList m_Messages;
  // Gathers one column of the top-level rows. The view itself is passed in as the tree widget.
  static QStringList Column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(column);
    return texts;
  }
  // Matches on either of the first two columns. With no break, the last matching row ends up
  // current.
  static void Select(QTreeWidget* list, const QString& text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == text || list->topLevelItem(i)->text(1) == text)
        list->setCurrentItem(list->topLevelItem(i));
  }

 private slots:
  void initTestCase() {
    QVERIFY(platform::testing::InPrivateNetwork());
    m_Lan = std::make_unique<quillet::testing::TestLan>(
        "adminpc", std::vector<std::pair<std::string, std::string>>{{"quillserver", "SYSTEM"}, {"bob", "bob"}});
    QCOMPARE(m_Lan->error(), std::string());
    QVERIFY(m_Lan->StartService("quillserver"));
    // Installed after the service starts, so any alert raised later in the test is recorded rather
    // than shown.
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
  }
  void cleanupTestCase() {
    QCOMPARE(m_Lan->StopService(), std::optional<int>(0));
    m_Lan.reset();
  }

  void administersGroupsUsersAndTheArchive() {
    // The server's own administrator account, from an administrator's machine
    // that names the server (Quilladmin does not search by multicast).
    platform::testing::ScopedMachine machine("quillserver", "Administrator");
    QVERIFY(m_Lan->SetUpClient("adminpc", "quillserver"));
    // The third callback hands back the string "Vesta" without showing a dialog, so nothing waits
    // on input while the run is offscreen.
    CAdminFrame frame({CreateNoteEngine, CreateQuilladminEngine, [](QWidget*) { return QString("Vesta"); }});
    QVERIFY(frame.Start());
    CAdminView* view = frame.View();
    // The login and every refresh run on the engine worker.
    auto settled = [&] { return frame.CurrentState() != CAdminFrame::State::kLoggingIn && !view->Busy(); };
    QVERIFY(QTest::qWaitFor(settled, 20000));
    QCOMPARE(frame.CurrentState(), CAdminFrame::State::kLoggedIn);

    WhenOpened(view, "addGroup", [](QDialog* dialog) {
      Type(dialog, "name", "staff");
      Click(dialog, "1");
    });
    view->OnAdd();
    QCOMPARE(Column(view, 0), QStringList({"staff"}));

    view->ShowList(ListKind::kUsers);
    WhenOpened(view, "user", [](QDialog* dialog) {
      Type(dialog, "name", "ann");
      Type(dialog, "machine", "pc1");
      Click(dialog, "1");
    });
    view->OnAdd();
    // On failure, every collected message is printed, which shows why the add did not succeed.
    QVERIFY2(m_Messages.contains("The user was added successfully."), qPrintable(m_Messages.join("\n")));
    // The refresh runs on the engine worker, so the test waits for it to settle before reading the
    // list.
    view->OnRefresh();
    QVERIFY(QTest::qWaitFor(settled, 20000));
    QVERIFY(Column(view, 0).contains("ann"));

    view->ShowList(ListKind::kGroups);
    // The group must be the current row before `OnEdit`, or the Group dialog would not open on
    // "staff".
    Select(view, "staff");
    WhenOpened(view, "group", [](QDialog* dialog) {
      // Members are listed as user/machine, which matches the user and machine entered above.
      SelectRows(dialog, "others", {"ann/pc1"});
      Click(dialog, "add");
      Click(dialog, "1");
    });
    view->OnEdit();
    QStringList members;
    WhenOpened(view, "group", [&members](QDialog* dialog) {
      members = Rows(dialog, "members");
      Click(dialog, "2");
    });
    view->OnEdit();
    QCOMPARE(members, QStringList({"ann/pc1"}));  // as the server now holds it

    QVERIFY(m_Lan->SetUpClient("bob", "quillserver"));
    // Bob's note goes to both the group and ann, and `.first` is the exit code of quillctl.
    QCOMPARE(m_Lan->Run("bob", "quillctl", {"post", "-g", "staff", "-u", "ann/pc1", "Budget meeting at ten"}).first, 0);
    view->OnRefresh();
    QVERIFY(QTest::qWaitFor(settled, 20000));
    view->ShowList(ListKind::kArchive);
    // Column 1 of the archive list holds the sender as user/machine.
    QCOMPARE(Column(view, 1), QStringList({"bob/bob"}));
    QString sender, to, text;
    WhenOpened(view, "noteDetail", [&](QDialog* dialog) {
      sender = Control<QLineEdit>(dialog, "sender")->text();
      to = Control<QLineEdit>(dialog, "to")->text();
      text = Control<QPlainTextEdit>(dialog, "text")->toPlainText();
      Click(dialog, "1");
    });
    view->OnEdit();
    QCOMPARE(sender, QString("bob/bob"));
    // The recipients are shown with the group first and then the user, separated by a comma.
    QCOMPARE(to, QString("staff, ann/pc1"));
    QCOMPARE(text, QString("Budget meeting at ten"));
  }
};

QTEST_MAIN(AdminEndToEndTest)
#include "admin_e2e_test.moc"
