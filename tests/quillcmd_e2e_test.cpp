// quillcmd against a real Quillet Service on a simulated LAN: quillserver
// runs the service, alice is this test's machine, where quillctl watches,
// and quillcmd posts as an anonymous sender from bob's machine. (Programs of
// one machine share its note port, and the system gives each unicast
// datagram to one of them: a quillcmd on alice's machine may take a note
// meant for her watch.)
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "tests/support/logged_in_users.h"
#include "tests/support/test_lan.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::RunProgram;
using quillet::testing::Listed;
using quillet::testing::LoggedInUsers;
using quillet::testing::TestLan;
using platform::testing::WaitFor;

const std::string kBin = QUILLET_BIN_DIR;
// -1 as a process status.
constexpr int kFailed = 255;

class QuillcmdEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::testing::InPrivateNetwork()); }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.StartService("quillserver"));
  }
  void TearDown() override { EXPECT_EQ(lan_.StopService(), 0); }
  // alice's machine: Quillcore registered and the server named, as quillcmd needs.
  void SetUpAlice() { ASSERT_TRUE(lan_.SetUpClient("alice", "quillserver")); }
  int Quillctl(const std::vector<std::string>& args) { return RunProgram(kBin + "/quillctl", args, root()).first; }
  std::pair<int, std::string> Quillcmd(const std::vector<std::string>& args) {
    return RunProgram(kBin + "/quillcmd", args, root());
  }
  // quillcmd on bob's machine, set up as alice's is.
  int FromBob(const std::vector<std::string>& args) { return lan_.Run("bob", "quillcmd", args).first; }
  const std::string& root() const { return machine_.root(); }

  platform::testing::ScopedMachine machine_{"alice", "alice"};
  TestLan lan_{"alice", {{"quillserver", "SYSTEM"}, {"bob", "bob"}}};
};

TEST_F(QuillcmdEndToEndTest, PostsToAUserAndAGroupAndFailsWithoutValidAddresses) {
  SetUpAlice();
  ASSERT_TRUE(lan_.SetUpClient("bob", "quillserver"));
  std::ofstream(root() + "/admin.pw") << "Vesta\n";
  ASSERT_EQ(Quillctl({"--admin", "--user", "Administrator", "--machine", "quillserver", "--password-file",
                      root() + "/admin.pw", "add-group", "staff"}),
            0);
  ASSERT_EQ(Quillctl({"join", "staff"}), 0);
  // The join's login must be gone, or it would pass for the watch's.
  ASSERT_TRUE(WaitFor([] { return !Listed("10.77.0.2", "alice/alice"); })) << LoggedInUsers("10.77.0.2");
  ChildProcess watch(kBin + "/quillctl", {"watch", "--json"}, {}, root());

  // A user is a valid address only while logged in: the post succeeds once
  // the watch has logged alice in.
  ASSERT_TRUE(WaitFor([&] {
    return FromBob({"-t", "Are you there", "-u", "alice/alice"}) == 1;
  })) << watch.Stderr();
  EXPECT_EQ(FromBob({"-t", "Fire drill at three", "-G", "staff"}), 1);
  EXPECT_TRUE(WaitFor([&] {
    return watch.Stdout().find("\"text\":\"Are you there\"") != std::string::npos &&
           watch.Stdout().find("\"group\":\"staff\",\"text\":\"Fire drill at three\"") != std::string::npos;
  })) << watch.Stdout()
      << watch.Stderr();

  const std::string refused_by_server = "quillcmd: the server refused the note (no valid address, or none logged in)\n";
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"-t", "Nobody is there", "-g", "nosuchgroup;"}, refused_by_server},
      {{"-t", "Nobody is there", "-u", "bob/pc9"}, refused_by_server},  // not logged in
      // every part skipped: not sent to everybody
      {{"-t", "Nobody is there", "-u", "joe;ann/"},
       "quillcmd: none of the addresses is valid (users are USER/MACHINE); nothing was posted\n"},
  };
  for (const auto& [args, message] : refused) {
    ChildProcess post(kBin + "/quillcmd", args, {}, root());
    EXPECT_EQ(post.Wait(), kFailed) << args.back();
    EXPECT_EQ(post.Stderr(), message);
  }

  const std::string note_file = lan_.Machine("bob").root + "/note.txt";
  std::ofstream(note_file) << "From a file";
  EXPECT_EQ(FromBob({"-f", note_file, "-u", "alice/alice"}), 1);
  EXPECT_TRUE(WaitFor([&] { return watch.Stdout().find("\"text\":\"From a file\"") != std::string::npos; }))
      << watch.Stdout();
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(), 0);
  EXPECT_EQ(watch.Stdout().find("Nobody is there"), std::string::npos) << watch.Stdout();

  ASSERT_EQ(lan_.StopService(), 0);
  ChildProcess unanswered(kBin + "/quillcmd", {"-t", "Anyone?"}, {}, root());
  EXPECT_EQ(unanswered.Wait(), kFailed);
  EXPECT_EQ(unanswered.Stderr(), "quillcmd: the server could not be reached\n");
  ASSERT_TRUE(lan_.StartService("quillserver"));
}

TEST_F(QuillcmdEndToEndTest, ShowsUsageAndReportsAMissingServer) {
  auto [asked, usage] = Quillcmd({});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(usage.substr(0, 20), "Quillcmd syntax is:\n");
  EXPECT_EQ(Quillcmd({"-?"}), std::make_pair(0, usage));
  const std::pair<std::vector<std::string>, std::string> invalid[] = {
      {{"-t", "x", "-f", "note.txt"}, "quillcmd: the command line is not valid\n"},
      {{"-t", "x", "-x", "staff"}, "quillcmd: the command line is not valid\n"},
      {{"-f", "no-such-note.txt"}, "quillcmd: cannot read the note file 'no-such-note.txt'\n"},
  };
  for (const auto& [args, message] : invalid) {
    ChildProcess run(kBin + "/quillcmd", args, {}, root());
    EXPECT_EQ(run.Wait(), kFailed) << message;
    EXPECT_EQ(run.Stdout(), usage);
    EXPECT_EQ(run.Stderr(), message);
  }
  auto [shown, version] = Quillcmd({"--version"});
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(version.starts_with("quillcmd ")) << version;

  // Quillcore is not registered on this machine and no server is named.
  ChildProcess post(kBin + "/quillcmd", {"-t", "x", "-g", "staff"}, {}, root());
  EXPECT_EQ(post.Wait(), kFailed);
  EXPECT_EQ(post.Stderr(), "Error, unable to create COM objects.\n");
  EXPECT_EQ(post.Stdout(), "");

  // Quillcore registered, but no server named.
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  ChildProcess unnamed(kBin + "/quillcmd", {"-t", "x", "-g", "staff"}, {}, root());
  EXPECT_EQ(unnamed.Wait(), kFailed);
  EXPECT_EQ(unnamed.Stderr(),
            "Error, unable to create COM objects.\n"
            "quillcmd: no server is named in this machine's Quillet settings (quillServer_Name)\n");
}

}  // namespace
