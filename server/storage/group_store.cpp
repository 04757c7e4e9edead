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
  if (created) return WriteCount(*m_pGroups, 0);
  uint32_t count = static_cast<uint32_t>(ReadCount(*m_pGroups));
  if (count > kMaxGroups) count = kMaxGroups;
  m_names.resize(count * kNameSize);
  uint32_t read = ReadAt(*m_pGroups, 4, m_names);
  m_names.resize(read / kNameSize * kNameSize);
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
  for (size_t i = 0; i < m_names.size() / kNameSize; ++i)
    if (platform::AnsiEqualNoCase(platform::GetTextField(m_names, i * kNameSize, kNameSize), name)) return i;
  return std::string::npos;
}

bool CGroupStore::IsGroup(std::string_view name) {
  std::lock_guard lock(m_cs);
  return Find(name) != std::string::npos;
}

CGroupStore::Result CGroupStore::AddGroup(std::string_view name) {
  std::lock_guard lock(m_cs);
  if (m_names.size() / kNameSize >= kMaxGroups) return kGroupListFull;
  if (Find(name) != std::string::npos) return kGroupExists;
  size_t at = m_names.size();
  m_names.resize(at + kNameSize);
  platform::PutTextField(m_names, at, kNameSize, name);
  Save();
  return kGroupAdded;
}

CGroupStore::Result CGroupStore::DeleteGroup(std::string_view name) {
  std::lock_guard lock(m_cs);
  if (Find(name) == std::string::npos) return kGroupNotPresent;
  std::vector<uint8_t> kept;
  for (size_t at = 0; at < m_names.size(); at += kNameSize)
    if (!platform::AnsiEqualNoCase(platform::GetTextField(m_names, at, kNameSize), name))
      kept.insert(kept.end(), m_names.begin() + at, m_names.begin() + at + kNameSize);
  m_names = std::move(kept);
  Save();
  return kGroupDeleted;
}

CGroupStore::Result CGroupStore::DeleteAllGroups() {
  std::lock_guard lock(m_cs);
  m_names.clear();
  Save();
  return kGroupDeleted;
}

size_t CGroupStore::CopyAllGroups(std::vector<uint8_t>* names) {
  std::lock_guard lock(m_cs);
  *names = m_names;
  return m_names.size() / kNameSize;
}

// The stream is not shortened: names beyond the count may remain from a
// longer list, and only the counted ones are ever read.
void CGroupStore::Save() {
  if (!m_pGroups) return;
  WriteCount(*m_pGroups, static_cast<int32_t>(m_names.size() / kNameSize));
  WriteAt(*m_pGroups, 4, m_names);
  m_db.RequestCommit(false);
}
