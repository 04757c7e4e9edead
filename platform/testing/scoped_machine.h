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

  // Empties the machine root for the next test and leaves the environment
  // alone: a test framework's threads (Qt Test's watchdog) read the
  // environment while tests run, and changing it beside a reader is
  // undefined. Window tests make one machine with the test object and clear
  // it in each test's set-up.
  void Clear() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

 private:
  std::string root_;
};

}  // namespace platform::testing
