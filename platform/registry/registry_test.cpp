/*
 * Tests of RegKey against hive files kept under each test's machine root. The tests cover how keys
 * are found and deleted, how writes from several processes merge, how a damaged hive is read and
 * set aside, the quillreg command line, the access each user gets, and mounts listed in the
 * hivelist key. AsUser runs checks in a child process that has dropped root's rights. Quillreg
 * runs the tool through a shell. FileHoldsValue parses one file directly, so a test can tell which
 * file a write landed in. Tests that must switch users skip unless run as root.
 */
#include "platform/registry/registry.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

// The key most tests create under HKEY_LOCAL_MACHINE; its parent SOFTWARE\Marrowgate lets
// DeleteTree("Test") remove it.
constexpr char kSub[] = "SOFTWARE\\Marrowgate\\Test";

// Reads the whole file as bytes. A file that cannot be opened inserts no characters, so the result
// is an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

constexpr char kServiceKey[] = "SOFTWARE\\Marrowgate\\quillService";
// The mount list: each value's name is a mount point and its data is the mounted file, as Mount
// writes them.
constexpr char kHiveList[] = "SYSTEM\\CurrentControlSet\\Control\\hivelist";

// Runs `checks` in a child process switched to uid:gid and gives its exit
// status: 0 when every check held, else the number of the first that failed.
int AsUser(uid_t uid, gid_t gid, const std::function<int()>& checks) {
  pid_t pid = fork();
  if (pid == 0) {
    // The order matters: once setuid drops root, setgroups and setgid would fail. Exit status 100
    // marks a failed switch, apart from the numbers the checks return.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
    // _exit leaves the parent's atexit handlers, static destructors and buffered output alone in
    // the child.
    _exit(checks());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which never equals a check's number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// quillreg's exit status; *output is what it printed.
int Quillreg(const std::string& args, std::string* output) {
  // The arguments pass through the shell, so callers quote keys with single quotes to keep the
  // backslashes and spaces. Standard input from /dev/null makes any prompt read end of file
  // instead of waiting. 2>&1 captures the error text along with the output.
  FILE* p = popen((std::string(QUILLET_BIN_DIR) + "/quillreg " + args + " </dev/null 2>&1").c_str(), "r");
  if (!p) return -1;
  output->clear();
  char buf[512];
  // Reads until end of file, so every byte the tool printed is collected before pclose waits for
  // it.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value as the file itself holds it, mounts aside.
bool FileHoldsValue(const std::string& file, const std::string& key, const std::string& name) {
  std::vector<HiveError> errors;
  // The parse errors are collected and ignored. Only whether this one file holds the value counts,
  // whatever the mounts route elsewhere.
  return Hive::Parse(ReadFile(file), &errors).FindValue(key, name) != nullptr;
}

// gtest builds a new fixture for each test, so each test gets its own machine_ whose root() holds
// the registry folder.
class RegistryTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns only from Mount, not from the test that called it.
  void Mount(const std::string& point, const std::string& file) {
    RegKey list;
    ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kHiveList, &list), kRegSuccess);
    ASSERT_EQ(list.SetValue(point, RegValue::String(file)), kRegSuccess);
  }

  testing::ScopedMachine machine_;
};

// Open fails on a missing key while Create makes it. Key and value names match without regard to
// case. A key from Open cannot be written. The hive is stored as .reg text.
TEST_F(RegistryTest, OpenModesDifferOnMissingKeys) {
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, kSub, &key), kRegNotFound);
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  EXPECT_EQ(key.SetValue("Port", RegValue::Dword(7)), kRegSuccess);

  RegKey reader;
  // The path differs in case from the one created, and it still opens.
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, "software\\MARROWGATE\\test", &reader), kRegSuccess);
  RegValue value;
  EXPECT_EQ(reader.QueryValue("PORT", &value), kRegSuccess);
  EXPECT_EQ(value, RegValue::Dword(7));
  EXPECT_EQ(reader.QueryValue("Missing", &value), kRegNotFound);
  // Open gives a read-only handle, so this write is refused even though the key exists.
  EXPECT_EQ(reader.SetValue("Port", RegValue::Dword(8)), kRegAccessDenied);

  std::vector<std::string> subkeys;
  RegKey software;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE", &software), kRegSuccess);
  ASSERT_EQ(software.EnumSubKeys(&subkeys), kRegSuccess);
  // The subkey is listed with the case it was created with, not the case used to open it.
  EXPECT_EQ(subkeys, std::vector<std::string>{"Marrowgate"});
  // A dword is written as eight hex digits, so 7 appears as 00000007.
  EXPECT_NE(ReadFile(machine_.root() + "/registry/HKLM.reg").find("\"Port\"=dword:00000007"), std::string::npos);
}

// HKEY_CLASSES_ROOT keys are stored under SOFTWARE\Classes in the machine hive. HKEY_CURRENT_USER
// keys go to a per-user file under registry/users, so they are not seen under the machine root.
TEST_F(RegistryTest, ClassesRootLivesInTheMachineHive) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kClassesRoot, "CLSID\\{X}", &key), kRegSuccess);
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\Classes\\CLSID\\{X}", &key), kRegSuccess);
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\X", &key), kRegSuccess);
  EXPECT_EQ(HivePath(RegRoot::kCurrentUser), machine_.root() + "/registry/users/tester.reg");
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, "Software\\X", &key), kRegNotFound);
}

// Value names match without regard to case: "A" is set and "a" deletes it, and a second delete
// finds nothing. A handle to a key removed by DeleteTree reports kRegKeyDeleted for reads and
// writes and does not bring the key back.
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
  // In C++ this literal is A\\B: two backslashes, so the path has an empty component and is
  // rejected.
  EXPECT_EQ(RegKey::Create(RegRoot::kLocalMachine, "A\\\\B", &key), kRegInvalidParameter);
}

// Several processes changing one hive at once lose none of each other's
// values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Each writer uses its own names w<w>_<i>, so 4 writers times 25 values must leave 100 values.
  // Any update lost to a race shows as a count below 100.
  constexpr int kWriters = 4, kValues = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      RegKey key;
      // Every child also creates the key, so Create itself runs in four processes at once.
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
    // A child exits 1 at its first failed call, so a failure in any child fails this check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegKey key;
  std::vector<NamedValue> values;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  ASSERT_EQ(key.EnumValues(&values), kRegSuccess);
  EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kValues));
}

// A hive with one unreadable line still yields its other values. The error is reported once, with
// file and line. The next write keeps the original text in a .bad copy before rewriting.
TEST_F(RegistryTest, FaultyHiveIsReadAsFarAsPossibleAndKeptBeforeRewrite) {
  const std::string hive = machine_.root() + "/registry/HKLM.reg";
  // create_directories returns false when the folder exists, so the assertion also checks that the
  // registry folder did not exist before.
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
  // The search resumes one character past the first mention of the hive. Finding nothing proves
  // the path was reported once, even though Open and two queries all read the hive.
  EXPECT_EQ(reported.find(hive, reported.find(hive) + 1), std::string::npos) << "reported twice: " << reported;

  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("New", RegValue::Dword(2)), kRegSuccess);
  // The .bad copy must match the damaged text byte for byte, while the rewritten hive keeps Good.
  EXPECT_EQ(ReadFile(hive + ".bad"), text);
  EXPECT_EQ(key.QueryValue("Good", &value), kRegSuccess);
}

// quillreg as an administrator types it: a value added without /t is text,
// and what goes wrong is said in words.
TEST_F(RegistryTest, QuillregAddsTextByDefaultAndSaysWhatFailed) {
  // The single quotes keep the shell from touching the backslashes.
  const std::string key = "'HKLM\\SOFTWARE\\Marrowgate\\Test'";
  const struct {
    std::string args;
    int exit_status;
    // Only the start of the output is compared, with starts_with, so "--version" can be checked
    // without its version number.
    std::string output;  // the start of it
  } cases[] = {
      {"add " + key + " /v Name /d 'two words'", 0, "The operation completed successfully.\n"},
      {"query " + key + " /v Name", 0, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\Test\n    Name    REG_SZ    two words\n"},
      {"add " + key + " /v Count /t REG_DWORD /d 12", 0, "The operation completed successfully.\n"},
      {"add " + key + " /v Count /t REG_DWORD /d twelve /f", 1, "ERROR: Invalid syntax.\n"},
      {"add " + key + " /v Count /t REG_MULTI_SZ /d x /f", 1, "ERROR: Invalid syntax.\n"},
      {"query " + key + " /v Missing", 1,
       "ERROR: The system was unable to find the specified registry key or value.\n"},
      {"query 'HKXX\\SOFTWARE'", 1, "ERROR: Invalid syntax.\n"},
      {"frobnicate " + key, 1, "ERROR: Invalid syntax.\n"},
      {"--version", 0, "quillreg "},
  };
  // The cases run in order against one hive, so each query sees the values earlier adds left. The
  // invalid REG_DWORD and REG_MULTI_SZ adds use /f, so they fail on their data and not on a prompt
  // to overwrite.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Quillreg(c.args, &out), c.exit_status) << c.args << "\n" << out;
    EXPECT_TRUE(out.starts_with(c.output)) << c.args << "\n" << out;
  }
}

// A user without rights on the machine hive (root's, 0644) opens its keys
// with full access to read them, as the client programs do, and changes
// nothing there, the classes' libraries included; quillreg says so.
TEST_F(RegistryTest, MachineHiveOfUserWithoutRights) {
  // The test switches uid in a child process, which only root can do.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  RegKey key, server;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("A", RegValue::Dword(1)), kRegSuccess);
  ASSERT_EQ(RegKey::Create(RegRoot::kClassesRoot, "CLSID\\{X}\\InprocServer32", &server), kRegSuccess);
  ASSERT_EQ(server.SetValue("", RegValue::String("/usr/lib/libx.so")), kRegSuccess);
  std::string out;
  // B is added through quillreg so that the unprivileged query below also shows a REG_SZ value
  // written by the tool.
  ASSERT_EQ(Quillreg("add 'HKLM\\SOFTWARE\\Marrowgate\\Test' /v B /d text /f", &out), 0) << out;
  // Lets others enter the machine root so the unprivileged user can reach the hive; without this
  // every check would fail on the path.
  chmod(machine_.root().c_str(), 0755);
  // A snapshot of the hive, compared at the end to prove the child changed nothing.
  const std::string hive = HivePath(RegRoot::kLocalMachine), before = ReadFile(hive);
  EXPECT_EQ(AsUser(65534, 65534,
                   [] {
                     RegKey k;
                     RegValue v;
                     // Create on an existing key succeeds for a reader but gives a handle that is
                     // not writable. Each failed stage returns its own number, which AsUser passes
                     // back.
                     if (RegKey::Create(RegRoot::kLocalMachine, kSub, &k) != kRegSuccess || k.writable()) return 1;
                     if (k.QueryValue("A", &v) != kRegSuccess || v != RegValue::Dword(1)) return 2;
                     if (k.SetValue("A", RegValue::Dword(2)) != kRegAccessDenied ||
                         k.DeleteValue("A") != kRegAccessDenied || k.DeleteTree("") != kRegAccessDenied)
                       return 3;
                     // Making a new key would mean writing the hive, so it is refused rather than
                     // downgraded to read-only.
                     if (RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\New", &k) != kRegAccessDenied)
                       return 4;
                     // The library path is the key's default value, under the empty name. It can
                     // be read but not replaced.
                     if (RegKey::Create(RegRoot::kClassesRoot, "CLSID\\{X}\\InprocServer32", &k) != kRegSuccess ||
                         k.SetValue("", RegValue::String("/tmp/evil.so")) != kRegAccessDenied)
                       return 5;
                     const std::string test_key = "'HKLM\\SOFTWARE\\Marrowgate\\Test'";
                     std::string out;
                     // quillreg shows a dword as hex with 0x, so 1 is printed as 0x1.
                     if (Quillreg("query " + test_key, &out) != 0 || out.find("A    REG_DWORD    0x1") == std::string::npos ||
                         out.find("B    REG_SZ    text") == std::string::npos)
                       return 6;
                     // Each of the four changes, whether to a value or the whole key, must fail
                     // with exactly this message and nothing else.
                     for (const std::string& change : {"add " + test_key + " /v A /t REG_DWORD /d 2 /f",
                                                       "add " + test_key, "delete " + test_key + " /v A /f",
                                                       "delete " + test_key + " /f"})
                       if (Quillreg(change, &out) == 0 || out != "ERROR: Access is denied.\n") return 7;
                     return 0;
                   }),
            0);
  // Byte for byte unchanged, so no refused call rewrote the file either.
  EXPECT_EQ(ReadFile(hive), before);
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
  // The folder, the hive and its .lock file are given to the group with group write. The setgid
  // bit on the folder makes files created in it, such as a rewritten hive, inherit the folder's
  // group.
  for (const std::string& path : {folder, hive, hive + ".lock"}) {
    ASSERT_EQ(chown(path.c_str(), 0, kGroup), 0) << path;
    struct stat st{};
    stat(path.c_str(), &st);
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWGRP | (S_ISDIR(st.st_mode) ? S_ISGID : 0));
  }
  // Root's rewrite comes first, so the member's write below also shows that this rewrite kept the
  // group open.
  ASSERT_EQ(key.SetValue("B", RegValue::Dword(2)), kRegSuccess) << "a write of root's";
  pid_t pid = fork();
  if (pid == 0) {
    // Exit codes 10 to 12 tell which step in the child failed.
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
  // Root's handle sees C, so the member's write landed in the same hive file.
  EXPECT_EQ(key.QueryValue("C", &c), kRegSuccess);
  struct stat st{};
  ASSERT_EQ(stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kGroup);
  // After rewrites by both root and the member, the hive still has the group and group write:
  // 0664.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// The registry folder may be open to a group: a link its members plant as
// the hive's temporary file (to a file that exists or to one that does not)
// is removed, not written through, and the hive is written as ever.
TEST_F(RegistryTest, LinkPlantedAsTheHivesTemporaryFileIsNotFollowed) {
  // A link planted at the hive's temporary-file name must be removed, not written through, and the
  // hive must stay a regular file holding the new value.
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kSub, &key), kRegSuccess);
  // The temporary name ends in this process's pid, because the write comes from this process.
  const std::string hive = machine_.root() + "/registry/HKLM.reg", temp = hive + ".tmp." + std::to_string(getpid()),
                    target = machine_.root() + "/precious", missing = machine_.root() + "/not-there";
  std::ofstream(target) << "keep me";
  // The first link points to an existing file and the second to a missing one. Each pass plants a
  // new link because the write removed the last one.
  for (const std::string& to : {target, missing}) {
    ASSERT_EQ(symlink(to.c_str(), temp.c_str()), 0);
    ASSERT_EQ(key.SetValue("A", RegValue::String(to)), kRegSuccess);
    EXPECT_NE(ReadFile(hive).find(to), std::string::npos);
    struct stat st{};
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the link is gone";
    ASSERT_EQ(lstat(hive.c_str(), &st), 0);
    // The hive must still be a regular file, not the link renamed into its place.
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(ReadFile(target), "keep me");
  // The missing target is still missing, so nothing was created through the dangling link.
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

// Keys at or below a mount point live in the mounted file: the deepest
// mount wins, mount points compare without regard to case, and an entry that
// names no absolute file or covers the mount list mounts nothing.
TEST_F(RegistryTest, MountsRouteKeysToTheirFiles) {
  const std::string dir = machine_.root() + "/mounts/", service = dir + "service.reg", deep = dir + "deep.reg",
                    classes = dir + "classes.reg", other = dir + "other.reg";
  const std::string machine = HivePath(RegRoot::kLocalMachine), user = HivePath(RegRoot::kCurrentUser);
  // The second mount point differs only in case and lies below the first; keys under Deep must go
  // to the deeper mount.
  Mount("HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService", service);
  Mount("hkey_local_machine\\software\\MARROWGATE\\QUILLSERVICE\\Deep", deep);
  Mount("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID", classes);
  // A relative path mounts nothing, so SOFTWARE\Relative stays in the machine hive.
  Mount("HKEY_LOCAL_MACHINE\\SOFTWARE\\Relative", "mounts/other.reg");
  // Both SYSTEM entries touch the mount list. SYSTEM contains the list, and the Sub entry lies
  // below it, so the cases expect both keys in the machine hive.
  Mount("HKEY_LOCAL_MACHINE\\SYSTEM", other);
  Mount("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist\\Sub", other);
  // A user's own hive mounts nothing.
  ASSERT_TRUE(std::filesystem::create_directories(machine_.root() + "/registry/users"));
  // A mount list in the user's own hive is not used: the HKEY_CURRENT_USER case below must land in
  // the user file, not in other.
  std::ofstream(user) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist]\n"
                         "\"HKEY_CURRENT_USER\\\\Software\"=\""
                      << other << "\"\n";

  struct Case {
    RegRoot root;
    const char* subkey;
    // A reference to the strings above, which outlive the array.
    const std::string& file;
  } cases[] = {
      {RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\quillService", service},
      {RegRoot::kLocalMachine, "Software\\marrowgate\\QUILLSERVICE\\1.0\\QuilletService", service},
      {RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\quillService\\Deep\\Below", deep},
      {RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\quillServiceOld", machine},
      {RegRoot::kClassesRoot, "CLSID\\{X}\\InprocServer32", classes},
      {RegRoot::kClassesRoot, "Quillcore.Note", machine},
      {RegRoot::kLocalMachine, "SOFTWARE\\Relative", machine},
      {RegRoot::kLocalMachine, "SYSTEM\\Select", machine},
      {RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\hivelist\\Sub", machine},
      {RegRoot::kCurrentUser, "Software\\Marrowgate", user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subkey);
    RegKey key;
    ASSERT_EQ(RegKey::Create(c.root, c.subkey, &key), kRegSuccess);
    ASSERT_EQ(key.SetValue("Where", RegValue::String(c.subkey)), kRegSuccess);
    // Checks every file: the value must be in exactly the expected file and missing from the other
    // five.
    for (const std::string& file : {machine, user, service, deep, classes, other})
      EXPECT_EQ(FileHoldsValue(file, key.path(), "Where"), file == c.file) << file;
    RegKey reader;
    RegValue value;
    // Reading through a fresh Open follows the same route, so the value written is found again.
    ASSERT_EQ(RegKey::Open(c.root, c.subkey, &reader), kRegSuccess);
    ASSERT_EQ(reader.QueryValue("Where", &value), kRegSuccess);
    EXPECT_EQ(value, RegValue::String(c.subkey));
  }
}

// A mount shadows the machine hive's keys at and below its point; its key is
// listed under its parent once the mounted file holds it; what the file
// holds outside its point, a mount list included, is never seen.
TEST_F(RegistryTest, MountShadowsTheMachineHiveAndIgnoresTheRestOfItsFile) {
  const std::string file = machine_.root() + "/quillService.reg", elsewhere = machine_.root() + "/elsewhere.reg";
  RegKey key;
  // Old is created in the machine hive below the later mount point; once the mount exists it must
  // be hidden.
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, std::string(kServiceKey) + "\\Old", &key), kRegSuccess);
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\Quillet", &key), kRegSuccess);
  // The mounted file holds a key outside its point and a mount list of its own. Neither may be
  // seen.
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\Planted]\n\"P\"=dword:00000001\n\n"
                         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist]\n"
                         "\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Marrowgate\\\\Quillet\"=\""
                      << elsewhere << "\"\n";
  Mount("HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService", file);

  RegKey marrowgate;
  std::vector<std::string> names;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate", &marrowgate), kRegSuccess);
  ASSERT_EQ(marrowgate.EnumSubKeys(&names), kRegSuccess);
  EXPECT_EQ(names, std::vector<std::string>{"Quillet"}) << "the file does not hold the mounted key yet";
  // The machine hive still holds quillService, but the mount shadows it while the file lacks the
  // key.
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, kServiceKey, &key), kRegNotFound);
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\Planted", &key), kRegNotFound);

  // Creating below the mount writes the key into the mounted file, after which its parent lists
  // it.
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, std::string(kServiceKey) + "\\1.0", &key), kRegSuccess);
  ASSERT_EQ(marrowgate.EnumSubKeys(&names), kRegSuccess);
  EXPECT_EQ(names, (std::vector<std::string>{"Quillet", "quillService"}));
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, kServiceKey, &key), kRegSuccess);
  ASSERT_EQ(key.EnumSubKeys(&names), kRegSuccess);
  // Only 1.0 is listed: Old, from the shadowed machine hive, stays hidden.
  EXPECT_EQ(names, std::vector<std::string>{"1.0"});

  std::vector<NamedValue> mounts;
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, kHiveList, &key), kRegSuccess);
  ASSERT_EQ(key.EnumValues(&mounts), kRegSuccess);
  // Only the one entry in the machine hive counts; the file's own list adds no mount.
  EXPECT_EQ(mounts.size(), 1u);
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\Quillet", &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("X", RegValue::Dword(1)), kRegSuccess);
  EXPECT_TRUE(FileHoldsValue(HivePath(RegRoot::kLocalMachine), key.path(), "X"));
  // The file's list would have routed Quillet to elsewhere.reg. The write stayed in the machine
  // hive, and that file was never created.
  EXPECT_NE(access(elsewhere.c_str(), F_OK), 0);
}

// The service's own user owns its mounted hive: it changes that key though
// the machine hive is root's, and nothing outside it; root's rewrite of the
// hive leaves it the service's.
TEST_F(RegistryTest, OwnerOfAMountedHiveChangesItsKeyAndNothingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  constexpr uid_t kService = 1234;
  const std::string folder = machine_.root() + "/service", file = folder + "/quillService.reg",
                    elsewhere = folder + "/elsewhere.reg";
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\Quillet", &key), kRegSuccess);
  Mount("HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService", file);
  // The folder is created only after Mount, because Mount writes nothing but the list entry.
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService]\n\n"
                         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist]\n"
                         "\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Marrowgate\\\\Quillet\"=\""
                      << elsewhere << "\"\n";
  ASSERT_EQ(chown(folder.c_str(), kService, kService), 0);
  ASSERT_EQ(chown(file.c_str(), kService, kService), 0);
  // The hive belongs to the service's user with mode 0640. Root's rewrite below must keep that
  // owner and mode on the hive and its .lock file.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  chmod(machine_.root().c_str(), 0755);

  ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, kServiceKey, &key), kRegSuccess);
  ASSERT_EQ(key.SetValue("VerboseLog", RegValue::Dword(1)), kRegSuccess) << "root's write";
  for (const std::string& path : {file, file + ".lock"}) {
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kService) << path;
    EXPECT_EQ(st.st_gid, kService) << path;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
  }

  const std::string machine = HivePath(RegRoot::kLocalMachine), before = ReadFile(machine);
  // As the service's user: stage 1 writes below the mount, stage 2 reads and deletes root's value
  // there, stage 3 finds machine-hive keys read-only, stage 4 cannot add mounts, and stage 5
  // cannot create machine-hive keys.
  EXPECT_EQ(AsUser(kService, kService,
                   [] {
                     RegKey k;
                     RegValue v;
                     const std::string settings = std::string(kServiceKey) + "\\1.0\\QuilletService";
                     if (RegKey::Create(RegRoot::kLocalMachine, settings, &k) != kRegSuccess || !k.writable() ||
                         k.SetValue("LogFilePath", RegValue::String("/var/log/q.log")) != kRegSuccess)
                       return 1;
                     if (RegKey::Create(RegRoot::kLocalMachine, kServiceKey, &k) != kRegSuccess ||
                         k.QueryValue("VerboseLog", &v) != kRegSuccess || k.DeleteValue("VerboseLog") != kRegSuccess)
                       return 2;
                     if (RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\Quillet", &k) != kRegSuccess ||
                         k.writable() || k.SetValue("X", RegValue::Dword(1)) != kRegAccessDenied)
                       return 3;
                     if (RegKey::Create(RegRoot::kLocalMachine, kHiveList, &k) != kRegSuccess ||
                         k.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\Quillet", RegValue::String("/tmp/x.reg")) !=
                             kRegAccessDenied)
                       return 4;
                     if (RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\Elsewhere", &k) != kRegAccessDenied)
                       return 5;
                     return 0;
                   }),
            0);
  // The machine hive is unchanged, so every refusal wrote nothing.
  EXPECT_EQ(ReadFile(machine), before);
  EXPECT_TRUE(FileHoldsValue(file, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService\\1.0\\QuilletService",
                             "LogFilePath"));
  // The file's own mount list was never used, so elsewhere.reg was never created.
  EXPECT_NE(access(elsewhere.c_str(), F_OK), 0);
}

// A mounted hive's folder may belong to a less trusted user: a link planted
// as the hive is neither read nor replaced, and what it points to is neither
// changed nor copied beside it.
TEST_F(RegistryTest, LinkPlantedAsAMountedHiveIsNotFollowed) {
  // A link planted as a mounted hive is neither read nor replaced, and its target is neither
  // changed nor copied.
  const std::string file = machine_.root() + "/quillService.reg", target = machine_.root() + "/secret.reg";
  const std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService]\n\"Secret\"=\"s\"\n";
  std::ofstream(target) << text;
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
  Mount("HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService", file);
  RegKey key;
  // The target holds the key, yet Open does not find it, so the link was not read.
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, kServiceKey, &key), kRegNotFound);
  // A write is refused rather than made through the link or by replacing it.
  EXPECT_EQ(RegKey::Create(RegRoot::kLocalMachine, std::string(kServiceKey) + "\\1.0", &key), kRegAccessDenied);
  EXPECT_EQ(ReadFile(target), text);
  struct stat st{};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // No .bad copy is made, so the target's text is not copied beside the hive.
  EXPECT_NE(access((file + ".bad").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace platform
