// Slows down the guessing of administrator passwords. Failed administrator
// logins are counted per user and per address. After kFreeFailures from one
// address, administrator logins from there are refused unchecked for a time
// that doubles with every further failure (up to kMaxHoldMs). After
// kFreeFailures for one user, from wherever, the checks of that user's
// logins are spaced kUserSpacingMs apart, so no number of connections or
// addresses guesses faster; a caller that would wait longer than
// kMaxWaitMs is refused unchecked. A success clears the address's and the
// user's count; counts are forgotten kForgetMs after their last failure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class CLoginGuard {
 public:
  static constexpr uint32_t kFreeFailures = 5;
  static constexpr uint32_t kFirstHoldMs = 1000;
  static constexpr uint32_t kMaxHoldMs = 60 * 1000;
  static constexpr uint32_t kUserSpacingMs = 1000;
  static constexpr uint32_t kMaxWaitMs = 10 * 1000;
  static constexpr uint32_t kForgetMs = 15 * 60 * 1000;
  static constexpr size_t kMaxTracked = 4096;

  struct Admission {
    bool admitted = false;  // false: refuse without checking the password
    uint32_t wait_ms = 0;   // when admitted: wait this long, then check
    uint32_t held_for_ms = 0;  // when refused for the address: how long it stays held
    bool first_refusal = false;  // the first refusal of this hold, for the log
  };

  // now_ms: a monotonic clock in milliseconds (a seam for tests).
  explicit CLoginGuard(std::function<uint64_t()> now_ms);

  // Before checking an administrator login of user (user and machine name,
  // compared without regard to case) from address (0: an in-process
  // caller, not counted by address). An admitted caller reports the
  // outcome with Failed or Succeeded.
  Admission Admit(const std::string& user, const std::string& machine, uint32_t address);
  void Failed(const std::string& user, const std::string& machine, uint32_t address);
  void Succeeded(const std::string& user, const std::string& machine, uint32_t address);

 private:
  struct Record {
    uint32_t failures = 0;
    uint64_t last_failure = 0;
    uint64_t held_until = 0;    // addresses: refused before this time
    uint64_t next_check = 0;    // users: the next check's turn
    bool refusal_logged = false;
  };
  template <typename Key>
  Record& Find(std::map<Key, Record>& records, const Key& key, uint64_t now);

  std::function<uint64_t()> m_NowMs;
  std::mutex m_Mutex;
  std::map<uint32_t, Record> m_Addresses;
  std::map<std::string, Record> m_Users;  // by "user/machine", lower-cased
};
