// Test support: what a fake was asked, in call order. Window tests call a
// fake from the window thread and from an engine thread at once, so the log
// is kept under a lock and read as a copy.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};
