#include "engine/subscribed_groups.h"

#include "platform/coding.h"
#include "platform/text/codepage.h"

void CSubscribedGroups::Rebuild(uint32_t count, uint32_t entry_size, std::span<const uint8_t> entries) {
  m_bLoaded = true;
  {
    std::lock_guard lock(m_cs);
    m_names.clear();
  }
  for (uint64_t i = 0; i < count && entry_size > 0 && (i + 1) * entry_size <= entries.size(); ++i)
    Add(platform::GetTextField(entries, i * entry_size, entry_size));
}

void CSubscribedGroups::Add(std::string_view name) {
  std::lock_guard lock(m_cs);
  for (const std::string& held : m_names)
    if (platform::AnsiEqualNoCase(held, name)) return;
  m_names.emplace_back(name);
}

bool CSubscribedGroups::Contains(std::string_view name) const {
  std::lock_guard lock(m_cs);
  for (const std::string& held : m_names)
    if (platform::AnsiEqualNoCase(held, name)) return true;
  return false;
}
