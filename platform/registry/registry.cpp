#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr std::string_view kHiveListPath = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/root";
}

std::string ParentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Reads a hive file, never through a link planted under its name (a mounted
// hive's folder may belong to a less trusted user). False with errno set
// when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text, struct stat* st) {
  int fd = OpenNoFollow(path, O_RDONLY);
  if (fd < 0) return false;
  fstat(fd, st);
  text->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
  int error = errno;
  close(fd);
  errno = error;
  return n == 0;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  std::string temp = path + ".tmp." + std::to_string(getpid());
  // The folder may be open to a group: a temporary file found under our
  // name (left by a crash, or planted) is removed, never written through.
  unlink(temp.c_str());
  struct stat old{};
  bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  int fd = OpenNoFollow(temp, O_WRONLY | O_CREAT | O_EXCL, replacing ? 0600 : 0644);
  if (fd < 0) return false;
  // The new file keeps the owner, group and mode of the one it replaces, so a
  // hive an administrator gave to the service, or opened to a group, stays
  // theirs when root rewrites it; it is the writer's alone until then. A
  // writer that cannot keep the group drops the group's write.
  if (replacing) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
      fchmod(fd, old.st_mode & 07777);
    else
      fchmod(fd, old.st_mode & 0755);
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

Hive ParseHive(const std::string& file, const std::string& text, const struct stat& st, bool* faulty) {
  std::vector<HiveError> errors;
  Hive hive = Hive::Parse(text, &errors);
  if (!errors.empty()) ReportFaults(file, st, errors);
  if (faulty) *faulty = !errors.empty();
  return hive;
}

// A hive as read now, without the lock; empty when it cannot be read.
Hive LoadHive(const std::string& file) {
  std::string text;
  struct stat st{};
  return ReadWholeFile(file, &text, &st) ? ParseHive(file, text, st, nullptr) : Hive();
}

// The lock beside a hive. One made now takes the hive's owner, group and
// mode, so root changing another user's hive first leaves that user able to
// change it after.
int OpenLock(const std::string& file) {
  const std::string path = file + ".lock";
  int lock = OpenNoFollow(path, O_RDWR | O_CREAT | O_EXCL, 0644);
  if (lock < 0) return errno == EEXIST ? OpenNoFollow(path, O_RDWR) : -1;
  struct stat hive{};
  if (lstat(file.c_str(), &hive) == 0 && S_ISREG(hive.st_mode) && fchown(lock, hive.st_uid, hive.st_gid) == 0)
    fchmod(lock, hive.st_mode & 0666);
  return lock;
}

// Read-modify-write of one hive under its lock. `change` returns a status
// and sets *changed when the hive must be written.
RegStatus UpdateHive(const std::string& file, const std::function<RegStatus(Hive&, bool*)>& change) {
  if (!MakeDirectories(ParentFolder(file))) return kRegAccessDenied;
  int lock = OpenLock(file);
  if (lock < 0) return kRegAccessDenied;
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string text;
  struct stat st{};
  bool faulty = false, changed = false;
  Hive hive;
  RegStatus status = kRegSuccess;
  // A hive that is there but cannot be read is never replaced by the little
  // a change would hold.
  if (ReadWholeFile(file, &text, &st)) hive = ParseHive(file, text, st, &faulty);
  else if (errno != ENOENT) status = kRegAccessDenied;
  if (status == kRegSuccess) status = change(hive, &changed);
  if (status == kRegSuccess && changed) {
    if (faulty && !WriteWholeFile(file + ".bad", text)) status = kRegAccessDenied;
    if (status == kRegSuccess && !WriteWholeFile(file, hive.Serialize())) status = kRegAccessDenied;
  }
  close(lock);
  return status;
}

// Whether this process may change a hive file: write it, and make its lock
// and its replacement beside it.
bool CanChange(const std::string& file) {
  return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
         faccessat(AT_FDCWD, ParentFolder(file).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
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

// A hive file mounted at a key of the machine hive: that key and every key
// below it are kept in the file.
struct Mount {
  std::string point;  // full key path, case-folded
  std::string file;
};

bool AtOrBelow(std::string_view folded_path, std::string_view folded_point) {
  return folded_path.starts_with(folded_point) &&
         (folded_path.size() == folded_point.size() || folded_path[folded_point.size()] == '\\');
}

// The mounts the machine hive lists. Only its own list counts, and no mount
// may cover that list, so a mounted file never mounts anything. A value that
// does not name a key and an absolute file is ignored.
std::vector<Mount> MountsOf(const Hive& machine) {
  std::vector<Mount> mounts;
  if (!machine.HasKey(kHiveListPath)) return mounts;
  const std::string list = AnsiFoldCase(kHiveListPath);
  for (const NamedValue& nv : machine.Values(kHiveListPath)) {
    const std::vector<uint8_t>& data = nv.value.data;
    std::string point = AnsiFoldCase(nv.name);
    bool absolute_file = nv.value.type == kRegSz && data.size() > 1 && data.front() == '/' &&
                         std::find(data.begin(), data.end(), 0) == data.end() - 1;
    if (!absolute_file || !ValidSubKey(point) || AtOrBelow(list, point) || AtOrBelow(point, list)) continue;
    mounts.push_back({std::move(point), AnsiToUtf8(std::string(data.begin(), data.end() - 1))});
  }
  return mounts;
}

const Mount* DeepestMount(const std::vector<Mount>& mounts, std::string_view path) {
  std::string folded = AnsiFoldCase(path);
  const Mount* deepest = nullptr;
  for (const Mount& m : mounts)
    if (AtOrBelow(folded, m.point) && (!deepest || m.point.size() > deepest->point.size())) deepest = &m;
  return deepest;
}

// The hive a key is kept in, read now without the lock: the file mounted at
// the deepest mount point at or above the key, else the root's own hive.
// Such a file is only ever asked for keys at or below its mount point.
struct KeyHive {
  std::string file;
  Hive hive;
  std::vector<Mount> mounts;  // none outside the machine hive
};

KeyHive ReadKeyHive(const std::string& root_file, bool machine, std::string_view path) {
  KeyHive at{root_file, LoadHive(root_file), {}};
  if (machine) at.mounts = MountsOf(at.hive);
  if (const Mount* m = DeepestMount(at.mounts, path)) {
    at.file = m->file;
    at.hive = LoadHive(m->file);
  }
  return at;
}

std::string KeyFile(const std::string& root_file, bool machine, std::string_view path) {
  if (!machine) return root_file;
  std::vector<Mount> mounts = MountsOf(LoadHive(root_file));
  const Mount* m = DeepestMount(mounts, path);
  return m ? m->file : root_file;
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
  std::string root_file = HivePath(root), path = FullPath(root, subkey);
  bool machine = root != RegRoot::kCurrentUser;
  KeyHive at = ReadKeyHive(root_file, machine, path);
  if (at.hive.HasKey(path)) {
    *key = RegKey(root_file, path, machine, CanChange(at.file));
    return kRegSuccess;
  }
  RegStatus status = UpdateHive(at.file, [&](Hive& hive, bool* changed) {
    *changed = hive.CreateKey(path);
    return kRegSuccess;
  });
  if (status == kRegSuccess) *key = RegKey(root_file, path, machine, true);
  return status;
}

RegStatus RegKey::Open(RegRoot root, std::string_view subkey, RegKey* key) {
  if (!ValidSubKey(subkey)) return kRegInvalidParameter;
  std::string root_file = HivePath(root), path = FullPath(root, subkey);
  bool machine = root != RegRoot::kCurrentUser;
  if (!ReadKeyHive(root_file, machine, path).hive.HasKey(path)) return kRegNotFound;
  *key = RegKey(root_file, path, machine, false);
  return kRegSuccess;
}

RegStatus RegKey::QueryValue(std::string_view name, RegValue* value) const {
  Hive hive = ReadKeyHive(hive_, machine_, path_).hive;
  if (!hive.HasKey(path_)) return kRegKeyDeleted;
  const RegValue* found = hive.FindValue(path_, name);
  if (!found) return kRegNotFound;
  *value = *found;
  return kRegSuccess;
}

RegStatus RegKey::SetValue(std::string_view name, const RegValue& value) const {
  if (!writable_) return kRegAccessDenied;
  return UpdateHive(KeyFile(hive_, machine_, path_), [&](Hive& hive, bool* changed) {
    if (!hive.HasKey(path_)) return kRegKeyDeleted;
    const RegValue* old = hive.FindValue(path_, name);
    *changed = !old || !(*old == value);
    if (*changed) hive.SetValue(path_, name, value);
    return kRegSuccess;
  });
}

RegStatus RegKey::DeleteValue(std::string_view name) const {
  if (!writable_) return kRegAccessDenied;
  return UpdateHive(KeyFile(hive_, machine_, path_), [&](Hive& hive, bool* changed) {
    if (!hive.HasKey(path_)) return kRegKeyDeleted;
    *changed = hive.DeleteValue(path_, name);
    return *changed ? kRegSuccess : kRegNotFound;
  });
}

RegStatus RegKey::DeleteTree(std::string_view subkey) const {
  if (!writable_) return kRegAccessDenied;
  if (!ValidSubKey(subkey)) return kRegInvalidParameter;
  std::string target = Join(path_, subkey);
  return UpdateHive(KeyFile(hive_, machine_, target), [&](Hive& hive, bool* changed) {
    *changed = hive.DeleteTree(target);
    return *changed ? kRegSuccess : kRegNotFound;
  });
}

RegStatus RegKey::EnumValues(std::vector<NamedValue>* values) const {
  Hive hive = ReadKeyHive(hive_, machine_, path_).hive;
  if (!hive.HasKey(path_)) return kRegKeyDeleted;
  *values = hive.Values(path_);
  return kRegSuccess;
}

RegStatus RegKey::EnumSubKeys(std::vector<std::string>* names) const {
  KeyHive at = ReadKeyHive(hive_, machine_, path_);
  if (!at.hive.HasKey(path_)) return kRegKeyDeleted;
  const std::string below = AnsiFoldCase(path_) + "\\";
  auto is_mount_point = [&](const std::string& name) {
    return std::any_of(at.mounts.begin(), at.mounts.end(),
                       [&](const Mount& m) { return m.point == below + AnsiFoldCase(name); });
  };
  // A key mounted directly below is listed from its own file, once that
  // file holds it; the shadowed one in this hive is not.
  names->clear();
  for (const std::string& name : at.hive.SubKeys(path_))
    if (!is_mount_point(name)) names->push_back(name);
  for (const Mount& m : at.mounts) {
    if (!m.point.starts_with(below) || m.point.find('\\', below.size()) != std::string::npos) continue;
    for (const std::string& name : LoadHive(m.file).SubKeys(path_))
      if (below + AnsiFoldCase(name) == m.point) names->push_back(name);
  }
  std::sort(names->begin(), names->end(),
            [](const std::string& a, const std::string& b) { return AnsiFoldCase(a) < AnsiFoldCase(b); });
  return kRegSuccess;
}

}  // namespace platform
