// Test support: a fresh machine root for the life of the object, set as
// QUILLET_ROOT (with computer and user names) for this process and the
// programs it starts.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace platform::testing {

class ScopedMachine {
 public:
  explicit ScopedMachine(const std::string& computer = "testpc", const std::string& user = "tester") {
    char pattern[] = "/tmp/quillet-machine-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("QUILLET_ROOT", root_.c_str(), 1);
    setenv("QUILLET_COMPUTERNAME", computer.c_str(), 1);
    setenv("QUILLET_USERNAME", user.c_str(), 1);
  }
  ~ScopedMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    unsetenv("QUILLET_ROOT");
    unsetenv("QUILLET_COMPUTERNAME");
    unsetenv("QUILLET_USERNAME");
  }
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace platform::testing
