#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/machine.h"
#include "platform/open_file.h"
#include "platform/text/codepage.h"

namespace platform {
namespace {

constexpr std::string_view kClassesPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/root";
}

std::string ParentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool ReadWholeFile(const std::string& path, std::string* text, struct stat* st) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  fstat(fd, st);
  text->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  std::string temp = path + ".tmp." + std::to_string(getpid());
  // The folder may be open to a group: a temporary file found under our
  // name (left by a crash, or planted) is removed, never written through.
  unlink(temp.c_str());
  struct stat old{};
  bool replacing = stat(path.c_str(), &old) == 0;
  int fd = OpenNoFollow(temp, O_WRONLY | O_CREAT | O_EXCL, replacing ? 0600 : 0644);
  if (fd < 0) return false;
  // The new file keeps the mode and group of the one it replaces, so a hive
  // an administrator opened to a group stays open to it; it is the owner's
  // alone until then.
  if (replacing) {
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) fchmod(fd, old.st_mode & 07777);
    else fchmod(fd, old.st_mode & 0755);
  }
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  int dir = open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Reports a hive's faults once for each version of its file.
void ReportFaults(const std::string& file, const struct stat& st, const std::vector<HiveError>& errors) {
  static std::mutex mu;
  static std::map<std::string, std::tuple<ino_t, int64_t, off_t>> reported;
  std::lock_guard lock(mu);
  auto version = std::make_tuple(st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                 st.st_size);
  auto [it, inserted] = reported.try_emplace(file, version);
  if (!inserted && it->second == version) return;
  it->second = version;
  for (const HiveError& e : errors)
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), e.line, e.message.c_str());
}

Hive LoadHive(const std::string& file, std::string* text = nullptr, bool* faulty = nullptr) {
  std::string local;
  std::string& content = text ? *text : local;
  struct stat st{};
  if (!ReadWholeFile(file, &content, &st)) return Hive();
  std::vector<HiveError> errors;
  Hive hive = Hive::Parse(content, &errors);
  if (!errors.empty()) ReportFaults(file, st, errors);
  if (faulty) *faulty = !errors.empty();
  return hive;
}

// Read-modify-write of one hive under its lock. `change` returns a status
// and sets *changed when the hive must be written.
RegStatus UpdateHive(const std::string& file, const std::function<RegStatus(Hive&, bool*)>& change) {
  if (!MakeDirectories(ParentFolder(file))) return kRegAccessDenied;
  int lock = OpenNoFollow(file + ".lock", O_RDWR | O_CREAT, 0644);
  if (lock < 0) return kRegAccessDenied;
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string text;
  bool faulty = false;
  Hive hive = LoadHive(file, &text, &faulty);
  bool changed = false;
  RegStatus status = change(hive, &changed);
  if (status == kRegSuccess && changed) {
    if (faulty && !WriteWholeFile(file + ".bad", text)) status = kRegAccessDenied;
    if (status == kRegSuccess && !WriteWholeFile(file, hive.Serialize())) status = kRegAccessDenied;
  }
  close(lock);
  return status;
}

bool ValidSubKey(std::string_view subkey) {
  return subkey.empty() || (subkey.front() != '\\' && subkey.back() != '\\' &&
                            subkey.find("\\\\") == std::string_view::npos);
}

std::string FullPath(RegRoot root, std::string_view subkey) {
  std::string path(root == RegRoot::kClassesRoot ? kClassesPath : RegRootName(root));
  if (!subkey.empty()) path += "\\" + std::string(subkey);
  return path;
}

std::string Join(const std::string& path, std::string_view subkey) {
  return subkey.empty() ? path : path + "\\" + std::string(subkey);
}

}  // namespace

std::string_view RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::kLocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::kCurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::kClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "";
}

bool ParseRegRoot(std::string_view name, RegRoot* root) {
  static const std::pair<std::string_view, RegRoot> kNames[] = {
      {"HKLM", RegRoot::kLocalMachine}, {"HKEY_LOCAL_MACHINE", RegRoot::kLocalMachine},
      {"HKCU", RegRoot::kCurrentUser},  {"HKEY_CURRENT_USER", RegRoot::kCurrentUser},
      {"HKCR", RegRoot::kClassesRoot},  {"HKEY_CLASSES_ROOT", RegRoot::kClassesRoot}};
  for (const auto& [text, value] : kNames) {
    if (AnsiEqualNoCase(text, name)) {
      *root = value;
      return true;
    }
  }
  return false;
}

std::string HivePath(RegRoot root) {
  if (root != RegRoot::kCurrentUser) return MachineRoot() + "/registry/HKLM.reg";
  if (HasPrivateMachineRoot()) return MachineRoot() + "/registry/users/" + UserName() + ".reg";
  return HomeFolder() + "/.config/quillet/HKCU.reg";
}

RegStatus RegKey::Create(RegRoot root, std::string_view subkey, RegKey* key) {
  if (!ValidSubKey(subkey)) return kRegInvalidParameter;
  std::string file = HivePath(root), path = FullPath(root, subkey);
  RegStatus status = UpdateHive(file, [&](Hive& hive, bool* changed) {
    *changed = hive.CreateKey(path);
    return kRegSuccess;
  });
  if (status == kRegSuccess) *key = RegKey(file, path, true);
  return status;
}

RegStatus RegKey::Open(RegRoot root, std::string_view subkey, RegKey* key) {
  if (!ValidSubKey(subkey)) return kRegInvalidParameter;
  std::string file = HivePath(root), path = FullPath(root, subkey);
  if (!LoadHive(file).HasKey(path)) return kRegNotFound;
  *key = RegKey(file, path, false);
  return kRegSuccess;
}

RegStatus RegKey::QueryValue(std::string_view name, RegValue* value) const {
  Hive hive = LoadHive(hive_);
  if (!hive.HasKey(path_)) return kRegKeyDeleted;
  const RegValue* found = hive.FindValue(path_, name);
  if (!found) return kRegNotFound;
  *value = *found;
  return kRegSuccess;
}

RegStatus RegKey::SetValue(std::string_view name, const RegValue& value) const {
  if (!writable_) return kRegAccessDenied;
  return UpdateHive(hive_, [&](Hive& hive, bool* changed) {
    if (!hive.HasKey(path_)) return kRegKeyDeleted;
    const RegValue* old = hive.FindValue(path_, name);
    *changed = !old || !(*old == value);
    if (*changed) hive.SetValue(path_, name, value);
    return kRegSuccess;
  });
}

RegStatus RegKey::DeleteValue(std::string_view name) const {
  if (!writable_) return kRegAccessDenied;
  return UpdateHive(hive_, [&](Hive& hive, bool* changed) {
    if (!hive.HasKey(path_)) return kRegKeyDeleted;
    *changed = hive.DeleteValue(path_, name);
    return *changed ? kRegSuccess : kRegNotFound;
  });
}

RegStatus RegKey::DeleteTree(std::string_view subkey) const {
  if (!writable_) return kRegAccessDenied;
  if (!ValidSubKey(subkey)) return kRegInvalidParameter;
  std::string target = Join(path_, subkey);
  return UpdateHive(hive_, [&](Hive& hive, bool* changed) {
    *changed = hive.DeleteTree(target);
    return *changed ? kRegSuccess : kRegNotFound;
  });
}

RegStatus RegKey::EnumValues(std::vector<NamedValue>* values) const {
  Hive hive = LoadHive(hive_);
  if (!hive.HasKey(path_)) return kRegKeyDeleted;
  *values = hive.Values(path_);
  return kRegSuccess;
}

RegStatus RegKey::EnumSubKeys(std::vector<std::string>* names) const {
  Hive hive = LoadHive(hive_);
  if (!hive.HasKey(path_)) return kRegKeyDeleted;
  *names = hive.SubKeys(path_);
  return kRegSuccess;
}

}  // namespace platform
