/*
 * Answers questions about the machine and its user from environment variables first, falling back
 * to fixed defaults or to system calls: the host name, the password database and /proc/self/exe.
 * Every function reads its sources at each call and keeps nothing between calls. MakeDirectories
 * creates a path one prefix at a time.
 */
#include "platform/machine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string EnvOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

}  // namespace

std::string MachineRoot() {
  std::string root = EnvOr("QUILLET_ROOT", "/var/lib/quillet");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string ServiceStateFolder() {
  const char* value = std::getenv("STATE_DIRECTORY");
  if (!value || *value == '\0') return MachineRoot();
  std::string folder(value);
  // STATE_DIRECTORY may list several folders separated by ':'; only the first is kept, e.g.
  // "/a:/b" gives "/a".
  folder = folder.substr(0, folder.find(':'));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool HasPrivateMachineRoot() {
  const char* value = std::getenv("QUILLET_ROOT");
  return value && *value;
}

std::string ComputerName() {
  if (const char* name = std::getenv("QUILLET_COMPUTERNAME"); name && *name) return name;
  char host[HOST_NAME_MAX + 1] = {};
  // Passing sizeof host - 1 keeps the last byte zero, so the name stays terminated even when it
  // fills the buffer.
  if (gethostname(host, sizeof host - 1) != 0) return "localhost";
  std::string name(host);
  // Only the first label is kept, e.g. "box.lan" gives "box".
  return name.substr(0, name.find('.'));
}

std::string UserName() {
  if (const char* name = std::getenv("QUILLET_USERNAME"); name && *name) return name;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
    return found->pw_name;
  // With no account entry, the numeric uid is returned as text.
  return std::to_string(getuid());
}

std::string ModulePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

bool MakeDirectories(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    // Each '/' and the end of the path mark a prefix to create; starting at 1 skips the leading
    // '/' of an absolute path.
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  // EEXIST is also reported when a file holds the name, so the final stat confirms that the path
  // is a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
