#include "server/engine/search_limit.h"

#include <algorithm>

CSearchLimit::Decision CSearchLimit::Search(uint32_t source, uint32_t now_ms) {
  std::lock_guard lock(m_Mutex);
  auto it = m_Sources.find(source);
  if (it == m_Sources.end()) {
    // A flood of sources may not grow the table for ever: sources that are
    // back to a full burst know nothing worth keeping.
    if (m_Sources.size() >= kMaxSources)
      std::erase_if(m_Sources, [&](const auto& s) { return now_ms - s.second.last_ms >= kBurst * 1000 / kPerSecond; });
    if (m_Sources.size() >= kMaxSources) m_Sources.clear();
    it = m_Sources.emplace(source, Bucket{kBurst * 1000, now_ms, false}).first;
  }
  Bucket& bucket = it->second;
  const uint64_t refill = uint64_t{now_ms - bucket.last_ms} * kPerSecond;
  bucket.tokens_milli = static_cast<uint32_t>(std::min<uint64_t>(bucket.tokens_milli + refill, kBurst * 1000));
  bucket.last_ms = now_ms;
  // A flood is over once its source has been quiet long enough for a whole burst.
  if (bucket.tokens_milli == kBurst * 1000) bucket.refusing = false;
  Decision decision;
  if (bucket.tokens_milli >= 1000) {
    bucket.tokens_milli -= 1000;
    decision.answer = true;
  } else {
    decision.first_refusal = !bucket.refusing;
    bucket.refusing = true;
  }
  return decision;
}
