// Answers to searches (datagrams 11 and 12) are sent at a bounded rate per
// source, so that nobody makes the server shower the LAN or another host
// with server information: a source may have kBurst answers at once and then
// kPerSecond a second. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

class CSearchLimit {
 public:
  static constexpr uint32_t kBurst = 50;
  static constexpr uint32_t kPerSecond = 20;
  static constexpr size_t kMaxSources = 4096;

  struct Decision {
    bool answer = false;
    bool first_refusal = false;  // the first refusal since the source was last quiet
  };

  // A search from source at now_ms (a millisecond clock that may wrap).
  Decision Search(uint32_t source, uint32_t now_ms);

 private:
  struct Bucket {
    uint32_t tokens_milli = kBurst * 1000;  // thousandths of an answer
    uint32_t last_ms = 0;
    bool refusing = false;
  };

  std::mutex m_Mutex;
  std::map<uint32_t, Bucket> m_Sources;
};
