#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

constexpr char kSub[] = "SOFTWARE\\Marrowgate\\Test";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class RegistryTest : public ::testing::Test {
 protected:
  testing::ScopedMachine machine_;
};

TEST_F(RegistryTest, OpenModesDifferOnMissingKeys) {
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, kSub, &key), kRegNotFound);
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  EXPECT_EQ(key.SetValue("Port", RegValue::Dword(7)), kRegSuccess);

  RegKey reader;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, "software\\MARROWGATE\\test", &reader), kRegSuccess);
  RegValue value;
  EXPECT_EQ(reader.QueryValue("PORT", &value), kRegSuccess);
  EXPECT_EQ(value, RegValue::Dword(7));
  EXPECT_EQ(reader.QueryValue("Missing", &value), kRegNotFound);
  EXPECT_EQ(reader.SetValue("Port", RegValue::Dword(8)), kRegAccessDenied);

  std::vector<std::string> subkeys;
  RegKey software;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE", &software), kRegSuccess);
  ASSERT_EQ(software.EnumSubKeys(&subkeys), kRegSuccess);
  EXPECT_EQ(subkeys, std::vector<std::string>{"Marrowgate"});
  EXPECT_NE(ReadFile(machine_.root() + "/registry/HKLM.reg").find("\"Port\"=dword:00000007"), std::string::npos);
}

TEST_F(RegistryTest, ClassesRootLivesInTheMachineHive) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kClassesRoot, "CLSID\\{X}", &key), kRegSuccess);
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\Classes\\CLSID\\{X}", &key), kRegSuccess);
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\X", &key), kRegSuccess);
  EXPECT_EQ(HivePath(RegRoot::kCurrentUser), machine_.root() + "/registry/users/tester.reg");
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, "Software\\X", &key), kRegNotFound);
}

TEST_F(RegistryTest, DeletedKeysAndValues) {
  RegKey key, parent;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  key.SetValue("A", RegValue::String("a"));
  EXPECT_EQ(key.DeleteValue("a"), kRegSuccess);
  EXPECT_EQ(key.DeleteValue("a"), kRegNotFound);
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate", &parent), kRegSuccess);
  EXPECT_EQ(parent.DeleteTree("Test"), kRegSuccess);
  RegValue value;
  EXPECT_EQ(key.QueryValue("A", &value), kRegKeyDeleted);
  EXPECT_EQ(key.SetValue("A", RegValue::String("a")), kRegKeyDeleted);
  EXPECT_EQ(parent.DeleteTree("Test"), kRegNotFound);
  EXPECT_EQ(RegKey::Create(RegRoot::kLocalMachine, "A\\\\B", &key), kRegInvalidParameter);
}

// Several processes changing one hive at once lose none of each other's
// values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4, kValues = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      RegKey key;
      if (RegKey::Create(RegRoot::kLocalMachine, kSub, &key) != kRegSuccess) _exit(1);
      for (int i = 0; i < kValues; ++i)
        if (key.SetValue("w" + std::to_string(w) + "_" + std::to_string(i), RegValue::Dword(i)) != kRegSuccess)
          _exit(1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegKey key;
  std::vector<NamedValue> values;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  ASSERT_EQ(key.EnumValues(&values), kRegSuccess);
  EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kValues));
}

TEST_F(RegistryTest, FaultyHiveIsReadAsFarAsPossibleAndKeptBeforeRewrite) {
  const std::string hive = machine_.root() + "/registry/HKLM.reg";
  ASSERT_TRUE(std::filesystem::create_directories(machine_.root() + "/registry"));
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\Test]\n"
      "\"Good\"=dword:00000001\n\"Bad\"=dword:zz\n";
  std::ofstream(hive) << text;

  ::testing::internal::CaptureStderr();
  RegKey key;
  RegValue value;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  EXPECT_EQ(key.QueryValue("Good", &value), kRegSuccess);
  EXPECT_EQ(key.QueryValue("Bad", &value), kRegNotFound);
  std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find(hive + ":5: "), std::string::npos) << reported;
  EXPECT_EQ(reported.find(hive, reported.find(hive) + 1), std::string::npos) << "reported twice: " << reported;

  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("New", RegValue::Dword(2)), kRegSuccess);
  EXPECT_EQ(ReadFile(hive + ".bad"), text);
  EXPECT_EQ(key.QueryValue("Good", &value), kRegSuccess);
}

// A user without rights on the machine hive reads it but cannot open a key
// with full access: Create fails, so values read through it count as missing.
TEST_F(RegistryTest, MachineHiveOfUserWithoutRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  key.SetValue("A", RegValue::Dword(1));
  chmod(machine_.root().c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    RegKey k;
    RegValue v;
    if (RegKey::Open(RegRoot::kLocalMachine, kSub, &k) != kRegSuccess) _exit(11);
    if (k.QueryValue("A", &v) != kRegSuccess) _exit(12);
    if (RegKey::Create(RegRoot::kLocalMachine, kSub, &k) != kRegAccessDenied) _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An administrator opens the machine hive to a group (as the package does
// for its users): a member writes it, and every rewrite keeps it open.
TEST_F(RegistryTest, MachineHiveOpenedToAGroupStaysOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  constexpr gid_t kGroup = 65534;
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("A", RegValue::Dword(1)), kRegSuccess);
  const std::string folder = machine_.root() + "/registry", hive = folder + "/HKLM.reg";
  chmod(machine_.root().c_str(), 0755);
  for (const std::string& path : {folder, hive, hive + ".lock"}) {
    ASSERT_EQ(chown(path.c_str(), 0, kGroup), 0) << path;
    struct stat st{};
    stat(path.c_str(), &st);
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWGRP | (S_ISDIR(st.st_mode) ? S_ISGID : 0));
  }
  ASSERT_EQ(key.SetValue("B", RegValue::Dword(2)), kRegSuccess) << "a write of root's";
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kGroup) != 0 || setuid(1234) != 0) _exit(10);
    RegKey k;
    if (RegKey::Create(RegRoot::kLocalMachine, kSub, &k) != kRegSuccess) _exit(11);
    if (k.SetValue("C", RegValue::Dword(3)) != kRegSuccess) _exit(12);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  RegValue c;
  EXPECT_EQ(key.QueryValue("C", &c), kRegSuccess);
  struct stat st{};
  ASSERT_EQ(stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// The registry folder may be open to a group: a link its members plant as
// the hive's temporary file (to a file that exists or to one that does not)
// is removed, not written through, and the hive is written as ever.
TEST_F(RegistryTest, LinkPlantedAsTheHivesTemporaryFileIsNotFollowed) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  const std::string hive = machine_.root() + "/registry/HKLM.reg", temp = hive + ".tmp." + std::to_string(getpid()),
                    target = machine_.root() + "/precious", missing = machine_.root() + "/not-there";
  std::ofstream(target) << "keep me";
  for (const std::string& to : {target, missing}) {
    ASSERT_EQ(symlink(to.c_str(), temp.c_str()), 0);
    ASSERT_EQ(key.SetValue("A", RegValue::String(to)), kRegSuccess);
    EXPECT_NE(ReadFile(hive).find(to), std::string::npos);
    struct stat st{};
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the link is gone";
    ASSERT_EQ(lstat(hive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace platform
