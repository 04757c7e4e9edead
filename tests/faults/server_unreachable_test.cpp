// The server's host unreachable during a login: its service killed, or its
// link down so that nothing answers at its address. Quillcore's Login ends
// with "server not found" (2008) after the alive check and the multicast
// search have gone unanswered, within their bounded waits, and quillctl
// says so and exits with 3 (no server).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"
#include "tests/faults/fault_support.h"
#include "tests/support/test_lan.h"

namespace {

using platform::Bstr;
using platform::testing::ChildProcess;
using quillet::testing::TestLan;

class ServerUnreachableFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::testing::InPrivateNetwork()); }
  void SetUp() override { ASSERT_EQ(lan_.error(), ""); }

  platform::testing::ScopedMachine machine_{"alice", "alice"};
  TestLan lan_{"alice", {{"quillserver", "SYSTEM"}, {"downhost", "SYSTEM"}, {"bob", "bob"}}};
};

TEST_F(ServerUnreachableFaultTest, LoginEndsInTimeWithServerNotFound) {
  const struct {
    const char* what;
    const char* server;
    std::function<bool()> make;
  } cases[] = {
      {"service killed", "quillserver",
       [&] {
         if (!lan_.StartService("quillserver")) return false;
         lan_.KillService();
         return true;
       }},
      {"link down", "downhost",
       [&] {
         return lan_.Run("downhost", "/usr/sbin/ip", {"link", "set", "eth0", "down"}).first == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    ASSERT_TRUE(lan_.SetUpClient("bob", c.server));
    ASSERT_TRUE(lan_.SetValue("alice", kClientKey, "quillServer_Name", "REG_SZ", c.server));
    std::unique_ptr<ChildProcess> quillctl = lan_.Start("bob", "quillctl", {"groups"});

    const std::string log = machine_.root() + "/engine-" + c.server + ".log";
    platform::ComPtr<CNote> note(new CNote);
    Bstr version("1.0"), log_file(log), user("alice"), machine("alice");
    ASSERT_EQ(note->InitNotes(0, version.get(), log_file.get(), 1, 1), platform::S_OK);
    int32_t status = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::FAILED(note->Login(machine.get(), user.get(), nullptr, 0, &status)));
    // Three seconds for the alive check, three for the search, five at most
    // to connect: far below this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "Login hung";
    EXPECT_EQ(status, kLoginServerNotFound);
    note->ShutdownNotes();
    const std::string lines = ChildProcess::Slurp(log);
    for (const char* line : {"Server not alive, searching for server.", "Didn't find server when searching.",
                             "Failed to get server object"})
      EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;

    EXPECT_EQ(quillctl->Wait(std::chrono::seconds(30)), 3) << "quillctl hung, succeeded or failed otherwise";
    EXPECT_EQ(quillctl->Stderr(),
              "quillctl: no Quillet server found: none answered at the server this machine's settings name, nor on "
              "the multicast group\n");
    EXPECT_EQ(quillctl->Stdout(), "");
  }
}

}  // namespace
