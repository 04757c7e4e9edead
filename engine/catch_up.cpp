#include "engine/catch_up.h"

#include <algorithm>

#include "platform/text/codepage.h"
#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"

namespace {

const CRegistryValues kUser(kClientKey, platform::RegRoot::kCurrentUser);

}  // namespace

void CCatchUpState::Load(const std::string& user, const std::string& machine) {
  std::lock_guard lock(m_Lock);
  m_ValueName = engine_user_value::kCatchUpMarkPrefix + platform::AnsiFoldCase(user + "/" + machine);
  m_bHasMark = false;
  m_nMark = m_nKnown = 0;
  m_Taken.clear();
  m_Lost.clear();
  m_bChanged = false;
  // Notes in the cache stay there, and are still not let in twice.
  CatchUpMarkRecord record;
  if (!kUser.ReadRecord(m_ValueName.c_str(), &record) || !record.set()) return;
  m_bHasMark = true;
  m_nMark = m_nKnown = record.mark();
  const uint32_t count = std::min(record.count(), CatchUpMarkRecord::kMaxIds);
  for (uint32_t i = 0; i < count; ++i)
    if (record.id(i) > m_nMark) m_Taken.insert(record.id(i));
}

CCatchUpState::Admission CCatchUpState::Admit(int32_t id, const std::function<bool()>& add) {
  std::lock_guard lock(m_Lock);
  if (id == 0) return add() ? Admission::kAdded : Admission::kCacheFull;
  // Not by the mark: a server with a new archive numbers from the start again.
  if (m_InCache.contains(id) || m_Taken.contains(id)) return Admission::kDuplicate;
  if (!add()) {
    m_Lost.insert(id);
    return Admission::kCacheFull;
  }
  m_Lost.erase(id);
  m_InCache.insert(id);
  return Admission::kAdded;
}

void CCatchUpState::Taken(int32_t id) {
  std::lock_guard lock(m_Lock);
  m_bTaking = true;
  if (id == 0 || !m_InCache.erase(id)) return;
  m_Taken.insert(id);
  m_bChanged = true;
  Advance();
}

void CCatchUpState::Covered(int32_t known) {
  std::lock_guard lock(m_Lock);
  if (!m_bHasMark) {
    m_bHasMark = true;
    m_nMark = m_nKnown = known;
    m_bChanged = true;
    // The first mark is kept even by a program that takes nothing: it is
    // where this user's catch-ups on this machine start.
    m_bTaking = true;
    return;
  }
  m_nKnown = std::max(m_nKnown, known);
  Advance();
}

void CCatchUpState::Advance() {
  int32_t mark = m_nKnown;
  for (const std::set<int32_t>* waiting : {&m_InCache, &m_Lost})
    for (int32_t id : *waiting)
      if (id > m_nMark && id <= mark) mark = id - 1;
  if (mark > m_nMark) {
    m_nMark = mark;
    m_bChanged = true;
  }
  m_Taken.erase(m_Taken.begin(), m_Taken.upper_bound(m_nMark));
  // Beyond the bound the oldest are forgotten: a note may then show twice,
  // but none is skipped.
  while (m_Taken.size() > CatchUpMarkRecord::kMaxIds) m_Taken.erase(m_Taken.begin());
}

void CCatchUpState::Save() {
  CatchUpMarkRecord record;
  std::string name;
  {
    std::lock_guard lock(m_Lock);
    if (m_ValueName.empty() || !m_bChanged || !m_bTaking || !m_bHasMark) return;
    m_bChanged = false;
    name = m_ValueName;
    record.set_mark(m_nMark);
    record.set_set(true);
    uint32_t i = 0;
    for (int32_t id : m_Taken) record.set_id(i++, id);
    record.set_count(i);
  }
  kUser.WriteRecord(name.c_str(), record.bytes().first(CatchUpMarkRecord::kIds + 4 * record.count()));
}

bool CCatchUpState::has_mark() const {
  std::lock_guard lock(m_Lock);
  return m_bHasMark;
}

int32_t CCatchUpState::mark() const {
  std::lock_guard lock(m_Lock);
  return m_nMark;
}

bool CCatchUpState::lost(int32_t id) const {
  std::lock_guard lock(m_Lock);
  return m_Lost.contains(id);
}
