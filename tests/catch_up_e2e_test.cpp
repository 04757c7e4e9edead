// Notes that wait for their user, on a simulated LAN: quillserver runs the
// service, alice watches with quillctl on her own machine, bob posts from
// his, and this test process administers. A note posted while alice's
// client is gone (killed, or logged out) or whose datagram is lost on the
// way reaches her at the next catch-up, once; a server that does not know
// the catch-up request leaves her client working as before.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/coding.h"
#include "platform/net/ipv4.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"
#include "shared/wire/request.h"
#include "tests/support/request_relay.h"
#include "tests/support/test_lan.h"
#include "tests/support/wire_request.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::RunProgram;
using platform::testing::WaitFor;
using quillet::testing::RequestRelay;
using quillet::testing::TestLan;

constexpr char kServerAddress[] = "10.77.0.2";
constexpr char kUserKey[] = "HKCU\\SOFTWARE\\Marrowgate\\Quillet\\1.0\\Client";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Who the server lists as logged in, asked over the wire by the test itself.
std::string LoggedInUsers() {
  RequestBlock block = RequestBlock::New();
  block.set_code(kReqAllUsers);
  std::string users;
  for (const UserEntry& u : platform::ReadRecords<UserEntry>(
           quillet::testing::WireRequest(platform::InetAddr(kServerAddress), block.bytes()).entries))
    if (u.logged_in()) users += u.user() + "/" + u.machine() + "\n";
  return users;
}

class CatchUpEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::testing::InPrivateNetwork()); }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.StartService("quillserver"));
    for (const char* m : {"here", "alice", "bob"}) ASSERT_TRUE(lan_.SetUpClient(m, "quillserver")) << m;
    std::ofstream(machine_.root() + "/admin.pw") << "Vesta\n";
    ASSERT_EQ(Admin({"add-group", "staff"}), 0);
    ASSERT_EQ(lan_.Run("alice", "quillctl", {"join", "staff"}).first, 0);
    // The join's logout, handled after her watch's login, would end it.
    ASSERT_TRUE(WaitFor([] { return LoggedInUsers().find("alice/alice\n") == std::string::npos; }));
  }
  void TearDown() override { EXPECT_EQ(lan_.StopService(), 0); }

  int Admin(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--admin", "--user", "Administrator", "--machine", "quillserver",
                                    "--password-file", machine_.root() + "/admin.pw"};
    all.insert(all.end(), args.begin(), args.end());
    return lan_.Run("here", "quillctl", all).first;
  }
  int FromBob(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"post"};
    all.insert(all.end(), args.begin(), args.end());
    return lan_.Run("bob", "quillctl", all).first;
  }
  // alice's watch, with her engine log; once it has logged in and caught up.
  std::unique_ptr<ChildProcess> Watch() {
    const size_t before = Count(Slurp(AliceLog()), "Caught up to note");
    auto watch = lan_.Start("alice", "quillctl", {"--verbose", "--log", AliceLog(), "watch", "--json"});
    EXPECT_TRUE(WaitFor([&] { return Count(Slurp(AliceLog()), "Caught up to note") > before; }))
        << watch->Stderr() << Slurp(AliceLog());
    EXPECT_NE(LoggedInUsers().find("alice/alice\n"), std::string::npos);
    return watch;
  }
  std::string AliceLog() const { return lan_.Machine("alice").root + "/engine.log"; }
  static std::string Text(const std::string& text) { return "\"text\":\"" + text + "\""; }
  // Whether each text was printed exactly once, in this order. A last note
  // posted to alice and seen marks the end of what could still come.
  static ::testing::AssertionResult EachOnceInOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
      if (Count(out, Text(t)) != 1) return ::testing::AssertionFailure() << t << " not printed once:\n" << out;
      size_t here = out.find(Text(t));
      if (here < at) return ::testing::AssertionFailure() << t << " out of order:\n" << out;
      at = here;
    }
    return ::testing::AssertionSuccess();
  }
  bool Printed(ChildProcess& watch, const std::string& text) {
    return WaitFor([&] { return watch.Stdout().find(Text(text)) != std::string::npos; });
  }

  platform::testing::ScopedMachine machine_{"here", "tester"};
  TestLan lan_{"here", {{"quillserver", "SYSTEM"}, {"alice", "alice"}, {"bob", "bob"}}};
};

TEST_F(CatchUpEndToEndTest, NotesPostedWhileAlicesClientWasKilledComeOnceInOrder) {
  {
    auto first = Watch();
    first->Signal(SIGKILL);
    first->Wait();
  }
  ASSERT_NE(LoggedInUsers().find("alice/alice\n"), std::string::npos) << "the server still lists her";
  ASSERT_EQ(FromBob({"-u", "alice/alice", "To alice"}), 0);
  ASSERT_EQ(FromBob({"-g", "staff", "To the staff"}), 0);
  ASSERT_EQ(FromBob({"To everybody"}), 0);
  ASSERT_EQ(FromBob({"-u", "bob/bob", "To bob alone"}), 0);

  auto again = Watch();
  ASSERT_TRUE(Printed(*again, "To everybody")) << again->Stdout() << Slurp(AliceLog());
  ASSERT_EQ(FromBob({"-u", "alice/alice", "-g", "staff", "Live again"}), 0);
  ASSERT_TRUE(Printed(*again, "Live again")) << again->Stdout();
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(), 0);
  EXPECT_TRUE(EachOnceInOrder(again->Stdout(), {"To alice", "To the staff", "To everybody", "Live again"}))
      << Slurp(AliceLog());
  EXPECT_EQ(again->Stdout().find("To bob alone"), std::string::npos);
}

TEST_F(CatchUpEndToEndTest, ANoteToAliceLoggedOutIsAcceptedAndComesAtHerNextLogin) {
  {
    auto first = Watch();
    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(), 0);
  }
  ASSERT_TRUE(WaitFor([] { return LoggedInUsers().find("alice/alice\n") == std::string::npos; }));
  EXPECT_EQ(FromBob({"-u", "alice/alice", "While you were out"}), 0);
  // Quillcmd posts without a login: the server keeps it for her too.
  EXPECT_EQ(lan_.Run("bob", "quillcmd", {"-t", "Anonymously", "-u", "alice/alice"}).first, 1);

  auto again = Watch();
  ASSERT_TRUE(Printed(*again, "Anonymously")) << again->Stdout() << Slurp(AliceLog());
  ASSERT_EQ(FromBob({"-u", "alice/alice", "Welcome back"}), 0);
  ASSERT_TRUE(Printed(*again, "Welcome back"));
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(), 0);
  EXPECT_TRUE(EachOnceInOrder(again->Stdout(), {"While you were out", "Anonymously", "Welcome back"}));

  // A script resumes from an id it printed.
  const std::string out = again->Stdout();
  const size_t id_at = out.find("\"id\":") + 5;
  const std::string first_id = out.substr(id_at, out.find(',', id_at) - id_at);
  auto resumed = lan_.Start("alice", "quillctl", {"watch", "--json", "--since", first_id});
  ASSERT_TRUE(Printed(*resumed, "Welcome back")) << resumed->Stdout() << resumed->Stderr();
  resumed->Signal(SIGTERM);
  EXPECT_EQ(resumed->Wait(), 0);
  EXPECT_TRUE(EachOnceInOrder(resumed->Stdout(), {"Anonymously", "Welcome back"}));
  EXPECT_EQ(resumed->Stdout().find("While you were out"), std::string::npos);
}

// The datagram to alice is dropped on the bridge's port to her machine (an
// HTB class whose queue holds nothing); the next catch-up brings the note.
TEST_F(CatchUpEndToEndTest, ANoteWhoseDatagramWasLostComesAtTheNextCatchUp) {
  ASSERT_EQ(lan_.Run("alice", "quillreg", {"add", kUserKey, "/v", "CatchUpInterval", "/t", "REG_DWORD", "/d", "1", "/f"})
                .first,
            0);
  auto watch = Watch();
  ASSERT_EQ(FromBob({"-u", "alice/alice", "Before the loss"}), 0);
  ASSERT_TRUE(Printed(*watch, "Before the loss"));

  // The bridge's end of alice's link: the peer of her eth0.
  ChildProcess link("/usr/sbin/ip", {"-o", "link", "show", "eth0"}, {}, machine_.root(),
                    lan_.Machine("alice").NetNamespace());
  ASSERT_EQ(link.Wait(), 0);
  const std::string shown = link.Stdout();
  const size_t at = shown.find("@if");
  ASSERT_NE(at, std::string::npos) << shown;
  const std::string peer_index = shown.substr(at + 3, shown.find(':', at) - at - 3);
  auto [listed, links] = RunProgram("/usr/sbin/ip", {"-o", "link", "show"}, machine_.root());
  ASSERT_EQ(listed, 0);
  const size_t line = links.find("\n" + peer_index + ": ");
  ASSERT_NE(line, std::string::npos) << links;
  const size_t name_at = line + 1 + peer_index.size() + 2;
  const std::string dev = links.substr(name_at, links.find_first_of("@:", name_at) - name_at);
  auto tc = [&](const std::string& args) {
    std::vector<std::string> argv;
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    return RunProgram("/usr/sbin/tc", argv, machine_.root());
  };
  ASSERT_EQ(tc("qdisc add dev " + dev + " root handle 1: htb default 1").first, 0);
  ASSERT_EQ(tc("class add dev " + dev + " parent 1: classid 1:1 htb rate 10gbit").first, 0);
  ASSERT_EQ(tc("class add dev " + dev + " parent 1: classid 1:2 htb rate 10gbit").first, 0);
  ASSERT_EQ(tc("qdisc add dev " + dev + " parent 1:2 handle 20: bfifo limit 0").first, 0);
  ASSERT_EQ(tc("filter add dev " + dev +
               " parent 1: protocol ip u32 match ip protocol 17 0xff match ip dport 50398 0xffff flowid 1:2")
                .first,
            0);
  ASSERT_EQ(FromBob({"-u", "alice/alice", "Lost on the way"}), 0);
  EXPECT_TRUE(WaitFor([&] {
    std::string stats = tc("-s qdisc show dev " + dev).second;
    size_t bfifo = stats.find("bfifo 20:");
    return bfifo != std::string::npos && stats.find("(dropped 0,", bfifo) == std::string::npos;
  })) << "the datagram was dropped";
  ASSERT_EQ(tc("qdisc del dev " + dev + " root").first, 0);

  EXPECT_TRUE(Printed(*watch, "Lost on the way")) << watch->Stdout() << Slurp(AliceLog());
  ASSERT_EQ(FromBob({"-u", "alice/alice", "After the loss"}), 0);
  ASSERT_TRUE(Printed(*watch, "After the loss"));
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  EXPECT_TRUE(EachOnceInOrder(watch->Stdout(), {"Before the loss", "Lost on the way", "After the loss"}));
}

// An older server, which closes a catch-up without a reply, and answers
// every other request.
TEST_F(CatchUpEndToEndTest, AServerWithoutCatchUpLeavesTheClientWorkingAsBefore) {
  ASSERT_TRUE(RequestRelay::MoveService(lan_, "quillserver"));
  const uint32_t alice = platform::InetAddr(lan_.Machine("alice").address);
  std::atomic<int> refused{0};
  RequestRelay old_server(lan_.Machine("quillserver"), [&](const RequestBlock& block, uint32_t from) {
    if (block.code() != kReqCatchUp) return false;
    if (from == alice) ++refused;
    return true;
  });
  ASSERT_TRUE(old_server.Listening()) << "the relay could not start: " << old_server.error();

  auto watch = lan_.Start("alice", "quillctl", {"--verbose", "--log", AliceLog(), "watch", "--json"});
  EXPECT_TRUE(WaitFor([&] { return Slurp(AliceLog()).find("The server does not catch up") != std::string::npos; }))
      << Slurp(AliceLog());
  ASSERT_EQ(FromBob({"-u", "alice/alice", "By datagram"}), 0);
  ASSERT_EQ(FromBob({"-g", "staff", "To the staff"}), 0);
  EXPECT_TRUE(Printed(*watch, "To the staff")) << watch->Stdout() << Slurp(AliceLog());
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  EXPECT_TRUE(EachOnceInOrder(watch->Stdout(), {"By datagram", "To the staff"}));
  EXPECT_EQ(refused.load(), 2) << "alice's watch asked, asked again once the server had answered another "
                                  "request, then no more for that login";
  EXPECT_EQ(Count(Slurp(AliceLog()), "The server does not catch up"), 1);
}

// While alice's groups cannot be had, a group note that a catch-up brings
// is not hers to show yet, nor to pass over: it comes once they can.
TEST_F(CatchUpEndToEndTest, AGroupNoteWaitsWhileTheGroupsCannotBeHad) {
  ASSERT_EQ(lan_.Run("alice", "quillreg", {"add", kUserKey, "/v", "CatchUpInterval", "/t", "REG_DWORD", "/d", "1", "/f"})
                .first,
            0);
  ASSERT_TRUE(RequestRelay::MoveService(lan_, "quillserver"));
  const uint32_t alice = platform::InetAddr(lan_.Machine("alice").address);
  std::atomic<bool> groups_closed{true};
  std::atomic<int> closed{0};
  RequestRelay relay(lan_.Machine("quillserver"), [&](const RequestBlock& block, uint32_t from) {
    if (block.code() != kReqSubscribedGroups || from != alice || !groups_closed) return false;
    ++closed;
    return true;
  });
  ASSERT_TRUE(relay.Listening()) << "the relay could not start: " << relay.error();

  auto watch = Watch();
  ASSERT_EQ(FromBob({"-g", "staff", "To the staff"}), 0);
  ASSERT_EQ(FromBob({"-u", "alice/alice", "To alice"}), 0);
  ASSERT_TRUE(Printed(*watch, "To alice")) << watch->Stdout() << Slurp(AliceLog());
  // Two catch-ups since: the second started after the group note was
  // archived and brought it while the groups were closed to her.
  const size_t caught_up = Count(Slurp(AliceLog()), "Caught up to note");
  ASSERT_TRUE(WaitFor([&] { return Count(Slurp(AliceLog()), "Caught up to note") > caught_up + 1; }))
      << Slurp(AliceLog());
  EXPECT_GE(closed.load(), 1);
  EXPECT_EQ(watch->Stdout().find("To the staff"), std::string::npos);

  groups_closed = false;
  EXPECT_TRUE(Printed(*watch, "To the staff")) << watch->Stdout() << Slurp(AliceLog());
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  EXPECT_TRUE(EachOnceInOrder(watch->Stdout(), {"To alice", "To the staff"}));
}

}  // namespace
