/*
 * A mutex-guarded vector of group names: public methods lock m_Mutex, and the Locked helpers
 * assume the caller holds it. Names are cut to the field's size both when stored and when looked
 * up, and duplicates are refused by case-insensitive comparison.
 */
#include "desktop/prefs/group_name_list.h"

#include <algorithm>

#include "platform/text/codepage.h"
#include "shared/gui/engine_lists.h"
#include "shared/records/note_server_records.h"

namespace {
// One byte of the name field is left for the terminator.
constexpr size_t kMaxGroupName = TeamquillName::kNameSize - 1;
}  // namespace

bool CGroupNameList::Add(const std::string& name) {
  std::lock_guard lock(m_Mutex);
  return AddLocked(name);
}

bool CGroupNameList::Contains(const std::string& name) const {
  std::lock_guard lock(m_Mutex);
  // The query is cut like stored names, so an over-long name matches its stored prefix.
  return HoldsLocked(platform::AnsiPrefix(name, kMaxGroupName));
}

std::vector<std::string> CGroupNameList::Names() const {
  std::lock_guard lock(m_Mutex);
  return m_Names;
}

void CGroupNameList::Clear() {
  std::lock_guard lock(m_Mutex);
  m_Names.clear();
}

bool CGroupNameList::FetchSubscribed(INote* note) {
  std::vector<std::string> names;
  // The engine call runs before locking, and a failure leaves the contents untouched.
  if (!FetchGroups(note, false, &names)) return false;
  std::lock_guard lock(m_Mutex);
  m_Names.clear();
  // Server names that differ only in case collapse to the first one.
  for (const std::string& name : names) AddLocked(name);
  return true;
}

// Linear scan; std::mutex is not recursive, so calling a public method here would deadlock.
bool CGroupNameList::HoldsLocked(const std::string& name) const {
  return std::any_of(m_Names.begin(), m_Names.end(),
                     [&](const std::string& held) { return platform::AnsiEqualNoCase(held, name); });
}

bool CGroupNameList::AddLocked(const std::string& name) {
  std::string cut = platform::AnsiPrefix(name, kMaxGroupName);
  if (HoldsLocked(cut)) return false;
  m_Names.push_back(std::move(cut));
  return true;
}
