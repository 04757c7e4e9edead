// The desktop, offscreen, logged in to a real Quillet Service on another
// simulated host, shows the note that bob posts to its user from a third.
#include <QTest>
#include <filesystem>

#include "desktop/main_frame.h"
#include "platform/testing/scoped_machine.h"
#include "shared/gui/engine_objects.h"
#include "tests/support/child_process.h"
#include "tests/support/hosts_file.h"
#include "tests/support/private_network.h"

namespace {

using quillet::testing::ChildProcess;

const std::string kBin = QUILLET_BIN_DIR;
const std::string kOtherHost = std::string(QUILLET_SOURCE_DIR) + "/tests/support/on-other-host";
const std::string kClientKey = "HKLM\\SOFTWARE\\Marrowgate\\Quillet\\1.0\\Client";

}  // namespace

class DesktopEndToEndTest : public QObject {
  Q_OBJECT

 private:
  std::string m_ServerRoot;
  std::unique_ptr<ChildProcess> m_Service;

  std::vector<std::string> ServerEnv() const {
    return {"QUILLET_ROOT=" + m_ServerRoot, "QUILLET_COMPUTERNAME=quillserver"};
  }

 private slots:
  void initTestCase() {
    QVERIFY(quillet::testing::InPrivateNetwork());
    QVERIFY(quillet::testing::UseHostsFile("10.77.0.1 alice\n10.77.0.2 quillserver\n10.77.0.3 bob\n"));
    char pattern[] = "/tmp/quillet-server-XXXXXX";
    m_ServerRoot = mkdtemp(pattern);
    ChildProcess reg(kBin + "/quillet-service", {"-RegServer"}, ServerEnv(), m_ServerRoot);
    QCOMPARE(reg.Wait(), std::optional<int>(0));
    m_Service = std::make_unique<ChildProcess>(
        kOtherHost, std::vector<std::string>{"10.77.0.1", "10.77.0.2", kBin + "/quillet-service"}, ServerEnv(),
        m_ServerRoot);
    QVERIFY(quillet::testing::WaitFor([&] { return m_Service->Stdout().find("Service started") != std::string::npos; }));
  }
  void cleanupTestCase() {
    m_Service->Signal(SIGTERM);
    QCOMPARE(m_Service->Wait(), std::optional<int>(0));
    std::filesystem::remove_all(m_ServerRoot);
  }

  void showsANotePostedToItsUser() {
    platform::testing::ScopedMachine alice("alice", "alice");
    QCOMPARE(quillet::testing::RunProgram(kBin + "/quillreg", {"regsvr", QUILLCORE_LIBRARY}, alice.root()).first, 0);
    CMainFrame frame(CreateNoteEngine);
    frame.Start();
    QVERIFY(!frame.View()->Failed());
    QCOMPARE(frame.Tray()->toolTip(), QString("Quillet - 0 messages"));

    const std::string bob_root = alice.root() + "/bob";
    const std::vector<std::string> bob = {"QUILLET_ROOT=" + bob_root, "QUILLET_COMPUTERNAME=bob",
                                          "QUILLET_USERNAME=bob"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"regsvr", QUILLCORE_LIBRARY},
          {"add", kClientKey, "/v", "quillServer_Name", "/t", "REG_SZ", "/d", "quillserver", "/f"}}) {
      ChildProcess reg(kBin + "/quillreg", args, bob, alice.root());
      QCOMPARE(reg.Wait(), std::optional<int>(0));
    }
    ChildProcess post(kOtherHost,
                      {"10.77.0.1", "10.77.0.3", kBin + "/quillctl", "post", "-u", "alice/alice", "Lunch is served"},
                      bob, alice.root());
    QCOMPARE(post.Wait(), std::optional<int>(0));
    QTRY_COMPARE_WITH_TIMEOUT(frame.Tray()->toolTip(), QString("Quillet - 1 messages"), 10000);
    QCOMPARE(frame.View()->List()->item(0)->text(), QString("Lunch is served"));
  }
};

QTEST_MAIN(DesktopEndToEndTest)
#include "desktop_e2e_test.moc"
