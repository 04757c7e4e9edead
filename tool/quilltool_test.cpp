// Quilltool driven as an administrator drives it, on a throw-away machine:
// what it shows, what OK refuses, and what it stores for Quillcore.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/coding.h"
#include "platform/registry/registry.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/testing/window_driver.h"
#include "shared/gui/user_alerts.h"
#include "tool/quilltool_dialog.h"
#include "tool/tool_strings.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

namespace {

// Every value the dialog writes; Cancel must leave each one missing.
const char* const kAllValues[] = {"MCast_PN",          "SrvCon_PN", "SrvUDP_PN", "ClientUDP_PN",
                                  "quillNetInterface", "LogFile",   "LogVerbose"};

// Create opens the key or makes it. A failing QCOMPARE only returns from this helper, but the test
// still records the failure.
void Store(const char* name, const RegValue& value) {
  RegKey key;
  QCOMPARE(RegKey::Create(RegRoot::kLocalMachine, kClientKey, &key), platform::kRegSuccess);
  QCOMPARE(key.SetValue(name, value), platform::kRegSuccess);
}

// The values are whole DWORDs, so callers can store numbers wider than 16 bits.
void StorePorts(uint32_t mcast, uint32_t conn, uint32_t udp, uint32_t client) {
  Store("MCast_PN", RegValue::Dword(mcast));
  Store("SrvCon_PN", RegValue::Dword(conn));
  Store("SrvUDP_PN", RegValue::Dword(udp));
  Store("ClientUDP_PN", RegValue::Dword(client));
}

// The value as "dword:N" or "sz:text" (a string with its terminating zero),
// or "missing".
QString Stored(const char* name) {
  RegKey key;
  RegValue value;
  if (RegKey::Open(RegRoot::kLocalMachine, kClientKey, &key) != platform::kRegSuccess ||
      key.QueryValue(name, &value) != platform::kRegSuccess)
    return "missing";
  // A DWORD is only read when it has exactly 4 bytes.
  if (value.type == platform::kRegDword && value.data.size() == 4)
    return QString("dword:%1").arg(platform::GetFixed32(value.data, 0));
  // A string must end in its zero, which is dropped before conversion.
  if (value.type == platform::kRegSz && !value.data.empty() && value.data.back() == 0)
    return "sz:" + FromAnsi(std::string(value.data.begin(), value.data.end() - 1));
  return "unexpected type";
}

QString Text(QWidget* window, const char* id) { return Control<QLineEdit>(window, id)->text(); }

}  // namespace

class QuilltoolTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function and every data row: it empties the machine and routes alerts
  // to a handler that records their text, which tests then compare with the refusals they expect.
  void init() {
    m_Machine.Clear();
    m_Messages.clear();
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
  }
  void cleanup() {
    user_alerts::SetMessageHandler(nullptr);
  }

  // The engine never ran (or a port reads as the "not set" marker): each port
  // shows the default the engine starts from, and OK stores it.
  void freshMachine_data() {
    QTest::addColumn<bool>("markers_stored");
    QTest::newRow("nothing stored") << false;
    QTest::newRow("markers stored") << true;
  }
  void freshMachine() {
    QFETCH(bool, markers_stored);
    // Whether markers or nothing is stored, the dialog must show the same defaults.
    if (markers_stored) StorePorts(0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFF);
    CQuilltoolDialog dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString(text::kTitle));
    // The defaults are in kPortBoxes order.
    const QStringList defaults = {"50587", "50782", "51873", "50398"};
    const char* const boxes[] = {"1000", "1001", "1002", "1003"};
    for (int i = 0; i < 4; ++i) QCOMPARE(Text(&dialog, boxes[i]), defaults[i]);
    // The three server ports and the hops edit are disabled.
    for (const char* id : {"1000", "1001", "1002", "1009"}) QVERIFY(!Control(&dialog, id)->isEnabled());
    QVERIFY(Control(&dialog, "1003")->isEnabled());
    QVERIFY(Control(&dialog, "1008")->isVisible());
    QCOMPARE(Text(&dialog, "1009"), QString());
    QCOMPARE(Text(&dialog, "1004"), QString("0.0.0.0"));
    QCOMPARE(Text(&dialog, "1006"), QString());
    QVERIFY(!Checked(&dialog, "1005"));

    // "1" is OK; even untouched defaults are written.
    Click(&dialog, "1");
    QCOMPARE(m_Messages, QStringList());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const char* const ports[] = {"MCast_PN", "SrvCon_PN", "SrvUDP_PN", "ClientUDP_PN"};
    for (int i = 0; i < 4; ++i) QCOMPARE(Stored(ports[i]), "dword:" + defaults[i]);
    QCOMPARE(Stored("quillNetInterface"), QString("sz:0.0.0.0"));
    // An empty log path is stored as an empty string, not left missing.
    QCOMPARE(Stored("LogFile"), QString("sz:"));
    QCOMPARE(Stored("LogVerbose"), QString("dword:0"));
  }

  // Nothing in the dialog's texts speaks of another system or misspells.
  void textsSpeakOfThisSystem() {
    // Every label is searched for each word.
    CQuilltoolDialog dialog;
    for (QLabel* label : dialog.findChildren<QLabel*>())
      for (const char* word : {"Windows", "mulitcast", "recieve"})
        QVERIFY2(!label->text().contains(word), qPrintable(label->text()));
  }

  void opensWithStoredValues_data() {
    QTest::addColumn<int>("verbose");  // -1: missing
    QTest::addColumn<bool>("checked");
    QTest::newRow("verbose on") << 1 << true;
    QTest::newRow("verbose off") << 0 << false;
    // A stored 2 does not check the box.
    QTest::newRow("only 1 is on") << 2 << false;
    QTest::newRow("verbose missing") << -1 << false;
  }
  void opensWithStoredValues() {
    QFETCH(int, verbose);
    QFETCH(bool, checked);
    StorePorts(50587, 50782, 51873, 0x1C4DE);  // the client port's low 16 bits are 50398
    Store("quillNetInterface", RegValue::String("10.1.2.3"));
    // The single byte reads back as é through FromAnsi, as the comparison below expects.
    Store("LogFile", RegValue::String("/var/log/quill\xe9.log"));
    if (verbose >= 0) Store("LogVerbose", RegValue::Dword(verbose));

    CQuilltoolDialog dialog;
    QCOMPARE(Text(&dialog, "1000"), QString("50587"));
    QCOMPARE(Text(&dialog, "1001"), QString("50782"));
    QCOMPARE(Text(&dialog, "1002"), QString("51873"));
    QCOMPARE(Text(&dialog, "1003"), QString("50398"));
    QCOMPARE(Text(&dialog, "1004"), QString("10.1.2.3"));
    QCOMPARE(Text(&dialog, "1006"), QString::fromUtf8("/var/log/quillé.log"));
    QCOMPARE(Checked(&dialog, "1005"), checked);
  }

  void okStoresEveryValue_data() {
    QTest::addColumn<bool>("toggle_verbose");
    QTest::newRow("verbose turned on") << true;
    QTest::newRow("verbose left off") << false;
  }
  void okStoresEveryValue() {
    QFETCH(bool, toggle_verbose);
    StorePorts(50587, 50782, 51873, 50398);
    CQuilltoolDialog dialog;
    dialog.show();
    Type(&dialog, "1003", "40000");
    Type(&dialog, "1004", "  192.168.1.20 ");
    // QTest types ASCII only.
    Type(&dialog, "1006", " /srv/logs/caf");
    // insert adds the text at the cursor, after what Type left.
    Control<QLineEdit>(&dialog, "1006")->insert(QString::fromUtf8("é.log"));
    if (toggle_verbose) Toggle(&dialog, "1005");
    Click(&dialog, "1");

    QCOMPARE(m_Messages, QStringList());
    // OK closed the dialog.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Stored("MCast_PN"), QString("dword:50587"));
    QCOMPARE(Stored("SrvCon_PN"), QString("dword:50782"));
    QCOMPARE(Stored("SrvUDP_PN"), QString("dword:51873"));
    QCOMPARE(Stored("ClientUDP_PN"), QString("dword:40000"));
    QCOMPARE(Stored("quillNetInterface"), QString("sz:192.168.1.20"));
    // The path as typed, in the system's single-byte text.
    QCOMPARE(Stored("LogFile"), QString::fromUtf8("sz: /srv/logs/café.log"));
    QCOMPARE(Stored("LogVerbose"), QString(toggle_verbose ? "dword:1" : "dword:0"));
  }

  // The engine reads at most 259 characters; a longer path would come back
  // as no log at all.
  void logFileKeepsWhatTheEngineReads() {
    // The 279-character path is cut to 259 by the edit.
    const QString path = "/var/log/" + QString(270, 'q');
    {
      CQuilltoolDialog dialog;
      dialog.show();
      Type(&dialog, "1006", path);
      QCOMPARE(Text(&dialog, "1006"), path.left(259));
      Click(&dialog, "1");
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    CQuilltoolDialog reopened;
    QCOMPARE(Text(&reopened, "1006"), path.left(259));
  }

  void okChecksPortsInOrder_data() {
    QTest::addColumn<uint>("mcast");
    QTest::addColumn<uint>("conn");
    QTest::addColumn<uint>("udp");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("refusal");  // empty: stored
    QTest::addColumn<QString>("focus");    // empty: not checked
    const QString bad_port = text::kBadPort;
    const QString duplicates = text::kDuplicatePorts;
    // 10000 and 65535 are the accepted edges.
    QTest::newRow("lowest") << 50587u << 50782u << 51873u << "10000" << "" << "";
    QTest::newRow("highest") << 50587u << 50782u << 51873u << "65535" << "" << "";
    QTest::newRow("client may equal multicast") << 50587u << 50782u << 51873u << "50587" << "" << "";
    QTest::newRow("below range") << 50587u << 50782u << 51873u << "9999" << bad_port << "1003";
    QTest::newRow("above range") << 50587u << 50782u << 51873u << "65536" << bad_port << "1003";
    QTest::newRow("empty") << 50587u << 50782u << 51873u << "" << bad_port << "1003";
    QTest::newRow("not a number") << 50587u << 50782u << 51873u << "5o587" << bad_port << "1003";
    // Duplicate rows leave focus unchecked, since no field is singled out.
    QTest::newRow("multicast equals datagram") << 51873u << 50782u << 51873u << "50398" << duplicates << "";
    QTest::newRow("multicast equals connection") << 50782u << 50782u << 51873u << "50398" << duplicates << "";
    QTest::newRow("connection equals datagram") << 50587u << 51873u << 51873u << "50398" << duplicates << "";
    // Nothing but Cancel leaves the dialog then: the box cannot be edited.
    QTest::newRow("stored server port below range") << 9999u << 50782u << 51873u << "50398" << bad_port << "";
    // Range is checked before duplicates, so 9999 wins over the duplicated multicast port.
    QTest::newRow("range before duplicates") << 51873u << 50782u << 51873u << "9999" << bad_port << "1003";
  }
  void okChecksPortsInOrder() {
    QFETCH(uint, mcast);
    QFETCH(uint, conn);
    QFETCH(uint, udp);
    QFETCH(QString, client);
    QFETCH(QString, refusal);
    QFETCH(QString, focus);
    // The client port is stored as 50398, so after a refusal, still reading 50398 shows nothing
    // was written.
    StorePorts(mcast, conn, udp, 50398);
    CQuilltoolDialog dialog;
    dialog.show();
    // Waiting for the window to be active makes focusWidget meaningful.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Type(&dialog, "1003", client);
    // A valid address, so only the ports decide.
    Type(&dialog, "1004", "1.2.3.4");
    Click(&dialog, "1");

    if (refusal.isEmpty()) {
      QCOMPARE(m_Messages, QStringList());
      QCOMPARE(Stored("ClientUDP_PN"), "dword:" + client);
      QCOMPARE(Stored("MCast_PN"), QString("dword:%1").arg(mcast));
      return;
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(m_Messages, QStringList{refusal});
    if (!focus.isEmpty()) QCOMPARE(dialog.focusWidget(), Control(&dialog, focus.toLatin1().constData()));
    // "2" is Cancel.
    Click(&dialog, "2");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Stored("ClientUDP_PN"), QString("dword:50398"));
    // The interface being missing shows that no value was written.
    QCOMPARE(Stored("quillNetInterface"), QString("missing"));
  }

  void okChecksInterfaceAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::newRow("any interface") << "0.0.0.0" << "0.0.0.0";
    QTest::newRow("highest") << "255.255.255.255" << "255.255.255.255";
    QTest::newRow("blanks trimmed") << "  10.1.2.3 " << "10.1.2.3";
    QTest::newRow("past the fourth number unread") << "1.2.3.4.5" << "1.2.3.4.5";
    QTest::newRow("part above 255") << "256.1.1.1" << "";
    QTest::newRow("three parts") << "1.2.3" << "";
    QTest::newRow("host name") << "quillhost" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("sign") << "1.2.+3.4" << "";
    QTest::newRow("inner blank") << "1.2. 3.4" << "";
    QTest::newRow("empty part") << "1..2.3" << "";
    // 0004 is at most 255, so it passes and is stored as typed.
    QTest::newRow("four digits") << "1.2.3.0004" << "1.2.3.0004";
  }
  void okChecksInterfaceAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    StorePorts(50587, 50782, 51873, 50398);
    CQuilltoolDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // A valid client port, so only the address decides.
    Type(&dialog, "1003", "40000");
    Type(&dialog, "1004", typed);
    Click(&dialog, "1");

    if (!stored.isEmpty()) {
      QCOMPARE(m_Messages, QStringList());
      QCOMPARE(Stored("quillNetInterface"), "sz:" + stored);
      return;
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(m_Messages, QStringList{text::kBadAddress});
    QCOMPARE(dialog.focusWidget(), Control(&dialog, "1004"));
    QCOMPARE(Stored("ClientUDP_PN"), QString("dword:50398"));
    QCOMPARE(Stored("quillNetInterface"), QString("missing"));
  }

  // Runs on the machine emptied by init.
  void cancelStoresNothing() {
    CQuilltoolDialog dialog;
    dialog.show();
    Type(&dialog, "1003", "40000");
    Type(&dialog, "1004", "10.0.0.1");
    Type(&dialog, "1006", "/tmp/quill.log");
    Toggle(&dialog, "1005");
    Click(&dialog, "2");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    for (const char* name : kAllValues) QCOMPARE(Stored(name), QString("missing"));
  }

  // Browse chooses the folder; the log keeps its file name, or takes the
  // default name when there is none yet.
  void browseChoosesTheLogFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("no log yet") << "" << text::kLogFileName;
    QTest::newRow("a log named") << "/nowhere/engine.log" << "engine.log";
  }
  void browseChoosesTheLogFolder() {
    QFETCH(QString, typed);
    QFETCH(QString, name);
    // The folder is removed when the test ends.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    CQuilltoolDialog dialog;
    dialog.show();
    Type(&dialog, "1006", typed);
    // The callback checks that the file dialog chooses folders, points it at the temporary folder
    // and accepts it.
    WhenOpened<QFileDialog>(&dialog, nullptr, [&](QFileDialog* browse) {
      QCOMPARE(browse->fileMode(), QFileDialog::Directory);
      browse->setDirectory(folder.path());
      QMetaObject::invokeMethod(browse, "accept");
    });
    Click(&dialog, "1007");
    // The chosen folder joined with the kept or default name.
    QCOMPARE(Text(&dialog, "1006"), folder.path() + "/" + name);
  }

  // The window shows the menu's icon, at every size the menus have it.
  void windowShowsTheMenusIcon() {
    CQuilltoolDialog dialog;
    const QList<QSize> sizes = dialog.windowIcon().availableSizes();
    for (int size : {16, 32, 48, 256})
      QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
  }

  void aboutItemOpensTheAboutBox() {
    CQuilltoolDialog dialog;
    dialog.show();
    // The About action is found by its object name "16".
    QAction* about = dialog.findChild<QAction*>("16");
    QVERIFY(about);
    QCOMPARE(about->text(), QString(text::kAboutItem));
    QVERIFY(dialog.actions().contains(about));
    // The box is found by the name "100" and closed with its button "1"; the handler is set up
    // before trigger opens the box.
    WhenOpened(&dialog, "100", [](QDialog* box) {
      bool shown = false;
      for (QLabel* label : box->findChildren<QLabel*>()) shown |= label->text() == text::kAboutText;
      QVERIFY(shown);
      Click(box, "1");
    });
    about->trigger();
  }

 private:
  // One machine serves every test; init empties it each time.
  platform::testing::ScopedMachine m_Machine;
  QStringList m_Messages;
};

// QTEST_MAIN supplies main; the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(QuilltoolTest)
#include "quilltool_test.moc"
