// A client killed without logging out: the service's pinger pings it once
// it has been quiet for the idle time, and logs it out after two missed
// pings, while a client that answers stays logged in over the same time.
// The service runs with libfaketime, so the test moves the service's wall
// clock on by eleven minutes instead of waiting for them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/testing/scoped_machine.h"
#include "tests/faults/fault_support.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/test_lan.h"

namespace {

using quillet::testing::ChildProcess;
using quillet::testing::TestLan;
using quillet::testing::WaitFor;

const char kFaketime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The service's wall clock: the service starts with libfaketime, which reads
// its offset from a file (at most a second old); waits keep the real
// monotonic clock, and files their real times.
class ServiceClock {
 public:
  explicit ServiceClock(const std::string& dir) : file_(dir + "/faketime") { Move("+0"); }
  // Starts the service on the clock.
  bool StartService(TestLan& lan, const std::string& machine) {
    const char* asan = getenv("ASAN_OPTIONS");
    // libfaketime is loaded before the sanitizer's runtime, which would
    // otherwise refuse to start.
    return lan.StartService(machine, {std::string("LD_PRELOAD=") + kFaketime, "FAKETIME_TIMESTAMP_FILE=" + file_,
                                      "FAKETIME_CACHE_DURATION=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1",
                                      "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
  }
  // An offset from the real time: "+660" is eleven minutes on.
  void Move(const std::string& offset) {
    std::ofstream(file_ + ".new") << offset << "\n";
    std::filesystem::rename(file_ + ".new", file_);
  }

 private:
  std::string file_;
};

class ClientGoneFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(quillet::testing::InPrivateNetwork());
    ASSERT_TRUE(std::filesystem::exists(kFaketime)) << "scripts/install-deps installs libfaketime";
  }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(
        quillet::faults::SetValue(lan_, "quillserver", quillet::faults::kServiceKey, "VerboseLog", "REG_DWORD", "1"));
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
