/*
 * Holds the group names as one byte vector of 51-byte fields, and mirrors it into a stream laid
 * out as a 4-byte count followed by those fields. Open loads the vector once. After that, each
 * change runs under the recursive mutex, rewrites the count and the names through Save, and asks
 * the database for a commit. Names are compared ignoring case, so names that differ only in case
 * count as one group.
 */
#include "server/storage/group_store.h"

#include "platform/coding.h"
#include "platform/text/codepage.h"
#include "server/storage/server_storage.h"
#include "server/storage/stream_io.h"

namespace {
constexpr char kStorageName[] = "GroupStore";
constexpr char kStreamName[] = "Groups";
}  // namespace

bool CGroupStore::Open(platform::Storage& root) {
  std::lock_guard lock(m_cs);
  bool created = false;
  if (!OpenOrCreateStorage(root, kStorageName, &m_pStore, &created) ||
      !OpenOrCreateStream(*m_pStore, kStreamName, &m_pGroups, &created))
    return false;
  // A newly created stream gets a zero count, and nothing is loaded.
  if (created) return WriteCount(*m_pGroups, 0);
  uint32_t count = static_cast<uint32_t>(ReadCount(*m_pGroups));
  // The count is capped before it sizes the buffer. ReadAt returns only the bytes actually
  // present, and the second resize drops any partial field. For example, a count of 600 with 3
  // names stored loads 3.
  if (count > kMaxGroups) count = kMaxGroups;
  m_Names.resize(count * kNameSize);
  uint32_t read = ReadAt(*m_pGroups, 4, m_Names);
  m_Names.resize(read / kNameSize * kNameSize);
  return true;
}

void CGroupStore::Close() {
  std::lock_guard lock(m_cs);
  m_pGroups.reset();
  m_pStore.reset();
}

// Taken without the store's lock, as the commit of everything runs.
void CGroupStore::Commit() {
  if (m_pStore) m_pStore->Commit();
}

size_t CGroupStore::Find(std::string_view name) const {
  for (size_t i = 0; i < m_Names.size() / kNameSize; ++i)
    if (platform::AnsiEqualNoCase(platform::GetTextField(m_Names, i * kNameSize, kNameSize), name)) return i;
  return std::string::npos;
}

bool CGroupStore::IsGroup(std::string_view name) {
  std::lock_guard lock(m_cs);
  return Find(name) != std::string::npos;
}

CGroupStore::Result CGroupStore::AddGroup(std::string_view name) {
  std::lock_guard lock(m_cs);
  // The limit is tested before duplicates, so a full list reports kGroupListFull even for a name
  // it already holds.
  if (m_Names.size() / kNameSize >= kMaxGroups) return kGroupListFull;
  if (Find(name) != std::string::npos) return kGroupExists;
  size_t at = m_Names.size();
  m_Names.resize(at + kNameSize);
  platform::PutTextField(m_Names, at, kNameSize, name);
  Save();
  return kGroupAdded;
}

CGroupStore::Result CGroupStore::DeleteGroup(std::string_view name) {
  std::lock_guard lock(m_cs);
  if (Find(name) == std::string::npos) return kGroupNotPresent;
  std::vector<uint8_t> kept;
  // The vector is rebuilt from every field that does not match name ignoring case, so any case
  // variants of it go too.
  for (size_t at = 0; at < m_Names.size(); at += kNameSize)
    if (!platform::AnsiEqualNoCase(platform::GetTextField(m_Names, at, kNameSize), name))
      kept.insert(kept.end(), m_Names.begin() + at, m_Names.begin() + at + kNameSize);
  m_Names = std::move(kept);
  Save();
  return kGroupDeleted;
}

// kGroupDeleted comes back even when the list was already empty.
CGroupStore::Result CGroupStore::DeleteAllGroups() {
  std::lock_guard lock(m_cs);
  m_Names.clear();
  Save();
  return kGroupDeleted;
}

size_t CGroupStore::CopyAllGroups(std::vector<uint8_t>* names) {
  std::lock_guard lock(m_cs);
  *names = m_Names;
  return m_Names.size() / kNameSize;
}

// The stream is not shortened: names beyond the count may remain from a
// longer list, and only the counted ones are ever read.
void CGroupStore::Save() {
  // Without an open stream, the change stays in memory only.
  if (!m_pGroups) return;
  WriteCount(*m_pGroups, static_cast<int32_t>(m_Names.size() / kNameSize));
  WriteAt(*m_pGroups, 4, m_Names);
  m_Db.RequestCommit(false);
}
