// The groups the user subscribes to, as the engine last loaded them from
// the server: group notes for other groups are dropped. Safe from any
// thread.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CSubscribedGroups {
 public:
  // Replaces the list with `count` names spaced entry_size bytes apart in
  // entries (as far as entries go) and marks it loaded.
  void Rebuild(uint32_t count, uint32_t entry_size, std::span<const uint8_t> entries);
  // Adds a name unless it is there already (without regard to case).
  void Add(std::string_view name);
  bool Contains(std::string_view name) const;
  bool loaded() const { return m_bLoaded; }
  void set_loaded(bool loaded) { m_bLoaded = loaded; }

 private:
  mutable std::mutex m_cs;
  std::vector<std::string> m_Names;
  std::atomic<bool> m_bLoaded{false};
};
