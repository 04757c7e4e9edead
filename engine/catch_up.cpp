/*
 * Tracks archived notes from arrival to the program for one user and machine. Load reads the
 * stored mark, Admit and Taken follow each note, and Covered and Advance move the mark past
 * everything neither waiting nor lost. Save writes the mark plus the taken identifiers above it.
 * Every method locks m_Lock; Save builds its value under the lock and writes after releasing it.
 */
#include "engine/catch_up.h"

#include <algorithm>

#include "platform/coding.h"
#include "platform/text/codepage.h"
#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"

namespace {

const CRegistryValues kUser(kClientKey, platform::RegRoot::kCurrentUser);

}  // namespace

void CCatchUpState::Load(const std::string& user, const std::string& machine) {
  // Because user and machine are case-folded, logins differing only in letter case share one
  // value.
  const std::string name = engine_user_value::kCatchUpMarkPrefix + platform::AnsiFoldCase(user + "/" + machine);
  std::vector<uint8_t> value;
  // A value shorter than the 12-byte head counts as nothing stored.
  const bool stored = kUser.ReadBinary(name.c_str(), CatchUpMarkRecord::kMaxValueSize, &value) &&
                      value.size() >= CatchUpMarkRecord::kIds;
  std::lock_guard lock(m_Lock);
  // Only a different value name resets; reloading the same one merges into what is known.
  if (name != m_ValueName) {
    m_ValueName = name;
    m_bHasMark = false;
    m_nMark = m_nKnown = 0;
    m_Taken.clear();
    m_Lost.clear();
    m_bChanged = false;
  }
  // Notes in the cache stay there, and are still not let in twice.
  CatchUpMarkRecord record;
  if (stored) record.Assign(value);
  if (!stored || !record.set()) return;
  // Another program of the user's on this machine may have moved it on.
  m_nMark = m_bHasMark ? std::max(m_nMark, record.mark()) : record.mark();
  m_nKnown = std::max(m_nKnown, m_nMark);
  m_bHasMark = true;
  // The count is only trusted as far as bytes exist: a head claiming 10 identifiers over 8
  // trailing bytes reads 2.
  const uint64_t count = std::min<uint64_t>(record.count(), (value.size() - CatchUpMarkRecord::kIds) / 4);
  for (uint64_t i = 0; i < count; ++i) {
    const int32_t id = static_cast<int32_t>(platform::GetFixed32(value, CatchUpMarkRecord::kIds + 4 * i));
    // Identifiers at or below the mark are already covered by it.
    if (id > m_nMark) m_Taken.insert(id);
  }
}

CCatchUpState::Admission CCatchUpState::Admit(int32_t id, const std::function<bool()>& add) {
  std::lock_guard lock(m_Lock);
  if (id == 0) return add() ? Admission::kAdded : Admission::kCacheFull;
  // Not by the mark: a server with a new archive numbers from the start again.
  if (m_InCache.contains(id) || m_Taken.contains(id)) return Admission::kDuplicate;
  if (!add()) {
    // The lost identifier holds the mark below it in Advance.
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
  // Any take, even of 0 or an unknown identifier, lets Save write.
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
  // The lowest waiting or lost identifier above the mark caps it. With mark 10, known 20, 15 in
  // the cache and 12 lost, the new mark is 11.
  for (const std::set<int32_t>* waiting : {&m_InCache, &m_Lost})
    for (int32_t id : *waiting)
      if (id > m_nMark && id <= mark) mark = id - 1;
  // The mark never moves back.
  if (mark > m_nMark) {
    m_nMark = mark;
    m_bChanged = true;
  }
}

void CCatchUpState::Save() {
  CatchUpMarkRecord record;
  std::vector<uint8_t> value;
  std::string name;
  {
    std::lock_guard lock(m_Lock);
    if (m_ValueName.empty() || !m_bChanged || !m_bTaking || !m_bHasMark || m_bCatchingUp) return;
    m_bChanged = false;
    name = m_ValueName;
    record.set_mark(m_nMark);
    record.set_set(true);
    value.assign(record.bytes().begin(), record.bytes().end());
    // Only identifiers above the mark are kept; the mark covers the rest.
    for (auto it = m_Taken.upper_bound(m_nMark); it != m_Taken.end(); ++it) {
      uint8_t id[4];
      platform::PutFixed32(id, 0, static_cast<uint32_t>(*it));
      value.insert(value.end(), id, id + 4);
    }
  }
  // The count is patched in after the identifiers are appended: (size - 12) / 4.
  platform::PutFixed32(value, CatchUpMarkRecord::kCount,
                       static_cast<uint32_t>((value.size() - CatchUpMarkRecord::kIds) / 4));
  kUser.WriteRecord(name.c_str(), value);
}

void CCatchUpState::SetCatchingUp(bool on) {
  {
    std::lock_guard lock(m_Lock);
    m_bCatchingUp = on;
  }
  // Turning catching-up off writes what changed during the catch-up.
  if (!on) Save();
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

bool CCatchUpState::any_lost() const {
  std::lock_guard lock(m_Lock);
  return !m_Lost.empty();
}
