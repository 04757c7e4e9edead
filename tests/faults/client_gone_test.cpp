// A client killed without logging out: the service's pinger pings it once
// it has been quiet for the idle time, and logs it out after two missed
// pings, while a client that answers stays logged in over the same time.
// The test moves the service's wall clock on by eleven minutes instead of
// waiting for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"
#include "tests/faults/fault_support.h"
#include "tests/support/service_clock.h"
#include "tests/support/test_lan.h"

namespace {

using platform::testing::ChildProcess;
using quillet::testing::ServiceClock;
using quillet::testing::TestLan;
using platform::testing::WaitFor;

class ClientGoneFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::testing::InPrivateNetwork());
    ASSERT_TRUE(std::filesystem::exists(ServiceClock::kLibrary)) << "scripts/install-deps installs libfaketime";
  }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.SetValue("quillserver", kServiceKey, "VerboseLog", "REG_DWORD", "1"));
    for (const char* m : {"bob", "carol", "dave"}) ASSERT_TRUE(lan_.SetUpClient(m, "quillserver"));
  }
  void TearDown() override { EXPECT_EQ(lan_.StopService(), 0); }
  // Who the server lists as logged in, asked by quillctl on dave's machine.
  std::string Active() { return lan_.Run("dave", "quillctl", {"active"}).second; }
  // Asks every half second (each question is a login of dave's, and a line
  // in the service's log) until the list is as wanted.
  bool WaitForActive(const std::function<bool(const std::string&)>& wanted, std::chrono::seconds timeout) {
    return WaitFor(
        [&] {
          if (wanted(Active())) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          return false;
        },
        timeout);
  }

  platform::testing::ScopedMachine machine_{"alice", "alice"};
  TestLan lan_{"alice", {{"quillserver", "SYSTEM"}, {"bob", "bob"}, {"carol", "carol"}, {"dave", "dave"}}};
};

TEST_F(ClientGoneFaultTest, KilledClientIsLoggedOutAfterTwoMissedPingsWhileALiveOneStays) {
  ServiceClock clock(machine_.root());
  ASSERT_TRUE(clock.StartService(lan_, "quillserver"));
  // Clients without multicast are pinged one by one.
  std::unique_ptr<ChildProcess> bob = lan_.Start("bob", "quillctl", {"--no-multicast", "watch"});
  std::unique_ptr<ChildProcess> carol = lan_.Start("carol", "quillctl", {"--no-multicast", "watch"});
  ASSERT_TRUE(WaitForActive(
      [](const std::string& active) {
        return active.find("bob/bob\n") != std::string::npos && active.find("carol/carol\n") != std::string::npos;
      },
      std::chrono::seconds(20)));

  bob->Signal(SIGKILL);
  ASSERT_EQ(bob->Wait(), -SIGKILL);
  EXPECT_NE(Active().find("bob/bob\n"), std::string::npos) << "gone without a word, bob is still logged in";

  // Both have been quiet for longer than the idle time of ten minutes: the
  // pinger pings them on its next cycle; bob misses that ping and the next,
  // and goes on the cycle after.
  clock.Move("+660");
  ASSERT_TRUE(WaitForActive([](const std::string& active) { return active.find("bob/bob\n") == std::string::npos; },
                            std::chrono::seconds(60)));
  EXPECT_NE(Active().find("carol/carol\n"), std::string::npos) << "carol answers her pings";
  const std::string log = quillet::faults::ServiceLog(lan_, "quillserver");
  EXPECT_NE(log.find("client: bob on machine: bob not responding to ping, logging out."), std::string::npos) << log;
  EXPECT_EQ(log.find("client: carol on machine: carol not responding"), std::string::npos) << log;
  EXPECT_NE(log.find("[ProcUdpMsg()] Processing UDP message, id = 16."), std::string::npos) << "carol's answer\n"
                                                                                            << log;

  carol->Signal(SIGTERM);
  EXPECT_EQ(carol->Wait(), 0);
}

}  // namespace
