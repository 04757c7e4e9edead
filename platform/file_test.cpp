/*
 * Tests ExclusiveFile, RestrictToOwner and FileSize on files under a ScopedMachine's root. Each
 * test sets the umask to 0 and restores it afterwards, so any mode seen is the one the code itself
 * set. Modes and groups are read with lstat, which looks at a link itself rather than at where it
 * points.
 */
#include "platform/file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using Disposition = ExclusiveFile::Disposition;
using Readers = ExclusiveFile::Readers;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct stat Stat(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

class FileTest : public ::testing::Test {
 protected:
  // Whatever the umask, a created file is never wider than asked.
  void SetUp() override { old_umask_ = umask(0); }
  void TearDown() override { umask(old_umask_); }
  std::string Path(const std::string& name) const { return machine_.root() + "/" + name; }

  testing::ScopedMachine machine_;
  mode_t old_umask_ = 0;
};

TEST_F(FileTest, CreatedFilesAreOpenToTheirReadersOnly) {
  const group* adm = getgrnam("adm");
  // Where adm is missing, the created file is expected to keep the process's effective group.
  const gid_t log_group = adm ? adm->gr_gid : getegid();
  const struct {
    Readers readers;
    mode_t mode;
    gid_t group;
  } cases[] = {{Readers::kOwner, 0600, getegid()}, {Readers::kLogReaders, 0640, log_group}};
  for (const auto& c : cases) {
    for (Disposition disposition : {Disposition::kOpenAlways, Disposition::kCreateAlways}) {
      const std::string path = Path("created.log");
      // The file is removed each round, so every Open creates it anew.
      unlink(path.c_str());
      // The returned handle is a temporary destroyed at the end of this statement, so the file is
      // closed before its mode is read.
      ASSERT_TRUE(ExclusiveFile::Open(path, disposition, c.readers));
      struct stat st = Stat(path);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << static_cast<int>(c.readers);
      EXPECT_EQ(st.st_gid, c.group) << static_cast<int>(c.readers);
    }
  }
  // An existing file keeps the mode its administrator gave it.
  const std::string path = Path("kept.log");
  std::ofstream(path) << "old";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // Each handle is released at the end of its statement, so the second Open does not meet the
  // first one's lock.
  ASSERT_TRUE(ExclusiveFile::Open(path, Disposition::kOpenAlways, Readers::kOwner));
  ASSERT_TRUE(ExclusiveFile::Open(path, Disposition::kCreateAlways, Readers::kLogReaders));
  EXPECT_EQ(Stat(path).st_mode & 07777, 0644u);
  // kCreateAlways emptied the file without changing its mode.
  EXPECT_EQ(ReadFile(path), "");
}

// Someone who may write into the log's folder plants a link (to a file that
// exists, or to one that does not yet) or a FIFO under the log's name.
TEST_F(FileTest, WhatIsPlantedInsteadOfTheFileIsNeverOpened) {
  const std::string target = Path("precious"), missing = Path("not-there"), link = Path("planted.log"),
                    dangling = Path("dangling.log"), fifo = Path("fifo.log");
  std::ofstream(target) << "keep me";
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // Links to an existing file and to a missing one, and a FIFO, are each refused under both
  // dispositions.
  for (const std::string& path : {link, dangling, fifo})
    for (Disposition disposition : {Disposition::kOpenAlways, Disposition::kCreateAlways})
      EXPECT_FALSE(ExclusiveFile::Open(path, disposition, Readers::kLogReaders)) << path;
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_EQ(Stat(target).st_mode & 07777, 0600u);
  // The dangling link's target was not created through it.
  EXPECT_NE(access(missing.c_str(), F_OK), 0);

  bool was_open = true;
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  EXPECT_FALSE(RestrictToOwner(link, &was_open));
  // RestrictToOwner sets *was_open_to_others to false before it fails on the link.
  EXPECT_FALSE(was_open);
  EXPECT_EQ(Stat(target).st_mode & 07777, 0644u) << "a link's target is not touched";
}

TEST_F(FileTest, RestrictToOwnerTakesOthersRightsAway) {
  const struct {
    mode_t before, after;
    bool was_open;
  } cases[] = {{0644, 0600, true}, {0660, 0600, true}, {0604, 0600, true}, {0600, 0600, false}, {0400, 0400, false}};
  const std::string path = Path("QuilletDB.QL");
  std::ofstream(path) << "data";
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    // was_open starts at the opposite of the expected value, so the check proves the call wrote
    // it.
    bool was_open = !c.was_open;
    EXPECT_TRUE(RestrictToOwner(path, &was_open)) << std::oct << c.before;
    EXPECT_EQ(was_open, c.was_open) << std::oct << c.before;
    EXPECT_EQ(Stat(path).st_mode & 07777, c.after) << std::oct << c.before;
  }
  bool was_open = true;
  // A missing path fails.
  EXPECT_FALSE(RestrictToOwner(Path("missing"), &was_open));
  // Changing modes never touched the contents.
  EXPECT_EQ(ReadFile(path), "data");
}

TEST_F(FileTest, FileSizeTellsMissingFromEmptyAndFromNoFile) {
  std::ofstream(Path("empty"));
  std::ofstream(Path("data")) << "12345";
  ASSERT_EQ(symlink(Path("data").c_str(), Path("link").c_str()), 0);
  const struct {
    const char* name;
    bool exists;
    std::optional<uint64_t> size;
  } cases[] = {{"missing", false, std::nullopt}, {"empty", true, 0}, {"data", true, 5}, {"link", true, 5},
               {"", true, std::nullopt} /* the machine root: a folder */};
  for (const auto& c : cases) {
    std::optional<uint64_t> size = 99;  // left as it is when nothing is there
    // An empty name stands for the machine root itself, a folder that exists but has no size.
    EXPECT_EQ(FileSize(c.name[0] ? Path(c.name) : machine_.root(), &size), c.exists) << c.name;
    EXPECT_EQ(size, c.exists ? c.size : 99) << c.name;
  }
}

}  // namespace
}  // namespace platform
