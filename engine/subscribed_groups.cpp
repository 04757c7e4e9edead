#include "engine/subscribed_groups.h"

#include "platform/coding.h"
#include "platform/text/codepage.h"

void CSubscribedGroups::Rebuild(uint32_t count, uint32_t entry_size, std::span<const uint8_t> entries) {
  // Built aside and put in place at once: a note checked meanwhile on the
  // read thread sees the old list or the new one, never a half-built one.
  std::vector<std::string> names;
  for (uint64_t i = 0; i < count && entry_size > 0 && (i + 1) * entry_size <= entries.size(); ++i) {
    std::string name = platform::GetTextField(entries, i * entry_size, entry_size);
    bool held = false;
    for (const std::string& n : names) held = held || platform::AnsiEqualNoCase(n, name);
    if (!held) names.push_back(std::move(name));
  }
  {
    std::lock_guard lock(m_cs);
    m_Names.swap(names);
  }
  m_bLoaded = true;
}

void CSubscribedGroups::Add(std::string_view name) {
  std::lock_guard lock(m_cs);
  for (const std::string& held : m_Names)
    if (platform::AnsiEqualNoCase(held, name)) return;
  m_Names.emplace_back(name);
}

bool CSubscribedGroups::Contains(std::string_view name) const {
  std::lock_guard lock(m_cs);
  for (const std::string& held : m_Names)
    if (platform::AnsiEqualNoCase(held, name)) return true;
  return false;
}
