// A full disk under the service's database (a small tmpfs of the test's own
// mount namespace): commits fail and the service says so in its log, runs
// on and keeps the changes for a later commit; killed while the disk is
// full, it starts again from the last commit; once there is room, the next
// commit takes in everything kept since.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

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
using quillet::testing::TestLan;
using platform::testing::WaitFor;

class FullDiskFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::testing::InPrivateNetwork()); }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    // The test bed has given this process a mount namespace of its own;
    // the service, started from here, shares it.
    std::filesystem::create_directories(disk_);
    ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
    const std::string root = lan_.Machine("quillserver").root;
    ASSERT_TRUE(lan_.SetValue("quillserver", kServiceKey, "GroupSrvStg", "REG_SZ", disk_ + "/QuilletDB.QL"));
    ASSERT_TRUE(lan_.SetValue("quillserver", kServiceKey, "LogFilePath", "REG_SZ", root + "/QuilletService.log"));
    ASSERT_TRUE(lan_.SetValue("alice", kClientKey, "quillServer_Name", "REG_SZ", "quillserver"));
    ASSERT_TRUE(lan_.StartService("quillserver"));
  }
  void TearDown() override {
    EXPECT_EQ(lan_.StopService(), 0);
    umount2(disk_.c_str(), MNT_DETACH);
  }
  // Writes a file until the disk has no room left.
  void Fill() {
    int fd = open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }
  void Free() { ASSERT_TRUE(std::filesystem::remove(disk_ + "/filler")); }
  void Restart(bool kill) {
    if (kill)
      lan_.KillService();
    else
      ASSERT_EQ(lan_.StopService(), 0);
    ASSERT_TRUE(lan_.StartService("quillserver")) << "the database opens";
  }
  std::set<std::string> Users() {
    std::set<std::string> users;
    EXPECT_TRUE(console_.Users(&users));
    return users;
  }
  std::vector<std::string> Archived() {
    std::vector<ArchivedNote> notes;
    EXPECT_TRUE(console_.Archive(&notes)) << "every archived note reads whole";
    std::vector<std::string> texts;
    for (const ArchivedNote& n : notes) texts.push_back(n.text);
    return texts;
  }
  void AddUser(const std::string& user) {
    uint32_t code = 0;
    EXPECT_EQ(console_.AddUser(user, "pc", &code), S_OK) << user;
  }
  // Posts to staff and waits until the note is archived.
  void Post(const std::string& text) {
    uint32_t code = 0;
    ASSERT_EQ(console_.Post("staff", text, &code), S_OK);
    EXPECT_EQ(code, kStatusOk);
    EXPECT_TRUE(WaitFor([&] {
      std::vector<std::string> texts = Archived();
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    })) << text;
  }
  std::string Log() { return quillet::faults::ServiceLog(lan_, "quillserver"); }

  platform::testing::ScopedMachine machine_{"alice", "alice"};
  TestLan lan_{"alice", {{"quillserver", "SYSTEM"}}};
  const std::string disk_ = lan_.Machine("quillserver").root + "/disk";
  AdminConsole console_;
};

TEST_F(FullDiskFaultTest, NothingCommittedIsLostAndWhatWaitsIsCommittedOnceThereIsRoom) {
  int32_t status = 0;
  uint32_t code = 0;
  ASSERT_EQ(console_.LogIn(&status), S_OK) << status;
  ASSERT_EQ(console_.AddGroup("staff", &code), S_OK);
  for (const char* text : {"before 1", "before 2"}) Post(text);
  AddUser("before");  // commits the notes with the user

  Fill();
  const size_t log_size = Log().size();
  AddUser("full1");
  Post("full 1");
  EXPECT_NE(Log().find("[CommitAll()] ERROR, failed to commit the database file, hResult = 80030070", log_size),
            std::string::npos)
      << Log().substr(log_size);
  EXPECT_TRUE(Users().count("full1/pc")) << "the service runs on with what it could not commit";

  // Killed now, the service starts again from the last commit, on a disk
  // that is still full.
  Restart(true);
  std::set<std::string> users = Users();
  EXPECT_TRUE(users.count("before/pc"));
  EXPECT_FALSE(users.count("full1/pc")) << "never committed: the disk was full";
  EXPECT_EQ(Archived(), (std::vector<std::string>{"before 1", "before 2"}));

  AddUser("full2");
  Post("full 2");
  Free();
  AddUser("after");  // the first commit with room takes in everything kept
  Restart(true);
  users = Users();
  for (const char* user : {"before/pc", "full2/pc", "after/pc"}) EXPECT_TRUE(users.count(user)) << user;
  EXPECT_EQ(Archived(), (std::vector<std::string>{"before 1", "before 2", "full 2"}));
  EXPECT_FALSE(std::filesystem::exists(disk_ + "/QuilletDB.QL.new")) << "no half-written copy is left behind";
}

}  // namespace
