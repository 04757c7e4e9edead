// Test support: gives this process a hosts file of its own (a private mount
// namespace with the file bound over /etc/hosts), so the names of the test
// network's hosts resolve without any look-up leaving the machine.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <fstream>
#include <string>

namespace platform::testing {

// Lines like "10.77.0.2 quillserver". Needs root (or a user namespace).
inline bool UseHostsFile(const std::string& lines) {
  const std::string path = "/tmp/quillet-hosts-" + std::to_string(getpid());
  std::ofstream(path) << "127.0.0.1 localhost\n" << lines;
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(path.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace platform::testing
