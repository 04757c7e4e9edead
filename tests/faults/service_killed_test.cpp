// Quillet Service killed (SIGKILL, as a crash would end it) while two
// clients post in a loop, and started again, three times: the database opens and
// holds everything committed before the kill, every archived note is whole,
// what was lost is only the newest changes, note numbers are never used
// twice, and a client logged in before the kill goes on with its next
// request.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"
#include "tests/faults/fault_support.h"
#include "tests/support/test_lan.h"

namespace {

using platform::S_OK;
using quillet::faults::AdminConsole;
using quillet::faults::ArchivedNote;
using platform::testing::ChildProcess;
using quillet::testing::TestLan;
using platform::testing::WaitFor;

// Posts "MACHINE 1", "MACHINE 2", ... to staff with quillctl until the stop
// file appears, printing each note the server accepted.
const char kPosterLoop[] =
    "i=0; while [ ! -e \"$3\" ] && [ $i -lt 2000 ]; do i=$((i+1));"
    " \"$1\" post -g staff \"$2 $i\" >/dev/null 2>&1 && echo \"$2 $i\"; done; true";

struct SeenNote {
  int32_t id;
  std::string text;
};

// What `quillctl watch --json` printed, in order.
std::vector<SeenNote> Seen(const ChildProcess& watch) {
  static const std::regex kLine("\"id\":(-?[0-9]+),.*\"text\":\"([^\"]*)\"");
  std::vector<SeenNote> seen;
  std::string out = watch.Stdout();
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kLine); it != std::sregex_iterator(); ++it)
    seen.push_back({std::stoi((*it)[1]), (*it)[2]});
  return seen;
}

// Who posted a text: "bob 7" comes from bob on bob; the console posts as
// the administrator.
std::string Sender(const std::string& text) {
  std::string who = text.substr(0, text.find(' '));
  return who == "console" ? "Administrator/quillserver" : who + "/" + who;
}

class ServiceKilledFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::testing::InPrivateNetwork()); }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.SetValue("alice", kClientKey, "quillServer_Name", "REG_SZ", "quillserver"));
    ASSERT_TRUE(lan_.StartService("quillserver"));
    for (const char* m : {"bob", "carol", "dave"}) ASSERT_TRUE(lan_.SetUpClient(m, "quillserver"));
  }
  void TearDown() override { EXPECT_EQ(lan_.StopService(), 0); }

  platform::testing::ScopedMachine machine_{"alice", "alice"};
  TestLan lan_{"alice", {{"quillserver", "SYSTEM"}, {"bob", "bob"}, {"carol", "carol"}, {"dave", "dave"}}};
};

TEST_F(ServiceKilledFaultTest, KilledWhilePostingKeepsWhatWasCommittedAndSessionsRenew) {
  AdminConsole console;
  int32_t status = 0;
  uint32_t code = 0;
  ASSERT_EQ(console.LogIn(&status), S_OK) << status;
  ASSERT_EQ(console.AddGroup("staff", &code), S_OK);
  ASSERT_EQ(lan_.Run("dave", "quillctl", {"join", "staff"}).first, 0);
  std::unique_ptr<ChildProcess> watch = lan_.Start("dave", "quillctl", {"watch", "--json"});
  const std::string stop = machine_.root() + "/stop";
  std::vector<std::unique_ptr<ChildProcess>> posters;
  for (const char* m : {"bob", "carol"})
    posters.push_back(lan_.Start(m, "/bin/sh", {"-c", kPosterLoop, "poster", TestLan::Program("quillctl"), m, stop}));

  std::map<int32_t, std::string> committed;  // seen before a commit that an administrator's change forces
  size_t epoch_start = 0;                    // the first note seen since the service last started
  int32_t newest_before_kill = 0;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string kept = "kept" + std::to_string(round);
    ASSERT_TRUE(WaitFor([&] { return Seen(*watch).size() >= epoch_start + 4; }, std::chrono::seconds(60)))
        << watch->Stdout() << watch->Stderr();
    // A note is archived before it is delivered, so each one seen now is in
    // the commit that the new group and user force.
    std::vector<SeenNote> seen = Seen(*watch);
    for (size_t i = epoch_start; i < seen.size(); ++i) committed[seen[i].id] = seen[i].text;
    ASSERT_EQ(console.AddGroup(kept, &code), S_OK) << code;
    ASSERT_EQ(console.AddUser(kept, "pc", &code), S_OK) << code;
    const size_t before_more = seen.size();
    ASSERT_TRUE(WaitFor([&] { return Seen(*watch).size() >= before_more + 4; }, std::chrono::seconds(60)));

    lan_.KillService();
    std::vector<SeenNote> epoch = Seen(*watch);
    epoch.erase(epoch.begin(), epoch.begin() + static_cast<long>(epoch_start));
    ASSERT_TRUE(lan_.StartService("quillserver")) << "the database opens after the kill";
    epoch_start = Seen(*watch).size();
    for (const SeenNote& n : epoch) newest_before_kill = std::max(newest_before_kill, n.id);

    // The console's session died with the service: its next request renews it.
    const std::string mine = "console " + std::to_string(round);
    ASSERT_EQ(console.Post("staff", mine, &code), S_OK);
    EXPECT_EQ(code, kStatusOk);
    std::set<std::string> users, groups;
    ASSERT_TRUE(console.Users(&users));
    ASSERT_TRUE(console.Groups(&groups));
    for (int r = 1; r <= round; ++r) {
      EXPECT_TRUE(users.count("kept" + std::to_string(r) + "/pc")) << r;
      EXPECT_TRUE(groups.count("kept" + std::to_string(r))) << r;
    }
    EXPECT_TRUE(groups.count("staff"));

    std::vector<ArchivedNote> archive;
    ASSERT_TRUE(console.Archive(&archive)) << "every archived note reads whole";
    std::map<int32_t, std::string> archived;
    std::set<std::string> texts;
    for (const ArchivedNote& n : archive) {
      EXPECT_TRUE(std::regex_match(n.text, std::regex("(bob|carol|console) [0-9]+"))) << n.id << ": " << n.text;
      EXPECT_EQ(n.sender, Sender(n.text)) << n.id;
      EXPECT_TRUE(texts.insert(n.text).second) << "archived twice: " << n.text;
      EXPECT_TRUE(archived.empty() || n.id > archived.rbegin()->first) << "oldest first, numbers growing";
      archived[n.id] = n.text;
    }
    auto text_of = [&](int32_t id) { return archived.count(id) ? archived[id] : "<not archived>"; };
    for (const auto& [id, text] : committed) EXPECT_EQ(text_of(id), text) << "committed note " << id << " lost";
    // A commit is whole: of the notes of the last start, the kill may have
    // taken only the newest ones.
    int32_t kept_newest = 0;
    for (const SeenNote& n : epoch)
      if (archived.count(n.id)) kept_newest = std::max(kept_newest, n.id);
    for (const SeenNote& n : epoch) {
      if (n.id > kept_newest) continue;
      EXPECT_EQ(text_of(n.id), n.text) << "note " << n.id << " lost behind newer ones";
    }

    // The watch logged in before the kill and still listens: notes archived
    // now take numbers above every one it saw before.
    ASSERT_TRUE(WaitFor([&] {
      for (const SeenNote& n : Seen(*watch))
        if (n.text == mine) return true;
      return false;
    })) << watch->Stdout();
    std::vector<SeenNote> after = Seen(*watch);
    for (size_t i = epoch_start; i < after.size(); ++i)
      EXPECT_GT(after[i].id, newest_before_kill) << after[i].text << " took a number already given out";
  }

  std::ofstream(stop).put('\n');
  for (auto& poster : posters) {
    EXPECT_EQ(poster->Wait(), 0);
    EXPECT_NE(poster->Stdout(), "");
  }
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  EXPECT_EQ(quillet::faults::ServiceLog(lan_, "quillserver").find("Damaged"), std::string::npos);
}

}  // namespace
