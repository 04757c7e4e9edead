/*
 * Keeps the server's client records and login table in a storage with two streams, plus in-memory
 * indexes over both. Client records sit in fixed-size slots after a header holding the stored
 * count; a user/machine pair owns one main record and, once its group slots are full, extension
 * records for further subscriptions. m_SlotOwners mirrors each slot's flags, key and group hashes,
 * and m_SlotIndex maps a case-folded user/machine key to its slots, so every slot write goes
 * through WriteSlot to keep both in step. The login table is loaded into memory by Open and
 * rewritten by SaveLoginTable, while sessions and alive counters in m_LoginStates live only in
 * memory. Methods touching the tables take the recursive m_Mutex, so they can call one another.
 */
#include "server/storage/client_list.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "platform/machine.h"
#include "platform/text/codepage.h"
#include "server/storage/server_storage.h"
#include "server/storage/stream_io.h"
#include "shared/crypto/password_cipher.h"
#include "shared/log/server_log.h"

namespace {

constexpr char kStorageName[] = "NoteClStore";
constexpr char kClientsStream[] = "NoteClients";
constexpr char kLoginStream[] = "LoginTable";

using Lock = std::lock_guard<std::recursive_mutex>;

// Slot 0 starts right after the header, e.g. slot 3 sits at kHeaderSize + 3 × ClientRecord::kSize;
// widening first keeps large products from wrapping.
uint64_t SlotOffset(uint32_t slot) { return CNoteClientList::kHeaderSize + uint64_t{slot} * ClientRecord::kSize; }

ClientRecord FreeRecord() {
  ClientRecord record;
  record.set_flags(ClientRecord::kFree);
  return record;
}

// Puts a group into one record's subscription slots: unchanged when it is
// there already, else into the last empty slot. False when all are taken.
bool PlaceGroup(ClientRecord* record, std::string_view group) {
  int empty = -1;
  for (size_t i = 0; i < ClientRecord::kGroupSlots; ++i) {
    std::string held = record->group(i);
    // The scan goes on past empty slots, since the group may still be held in a later slot.
    if (held.empty()) empty = static_cast<int>(i);
    else if (platform::AnsiEqualNoCase(held, group)) return true;
  }
  if (empty < 0) return false;
  record->set_group(static_cast<size_t>(empty), group);
  return true;
}

// Empty slots never match, so an empty group is never held; lengths are compared before the
// case-insensitive comparison.
bool HoldsGroup(const ClientRecord& record, std::string_view group) {
  for (size_t i = 0; i < ClientRecord::kGroupSlots; ++i) {
    std::string_view held = record.group_view(i);
    if (!held.empty() && held.size() == group.size() && platform::AnsiEqualNoCase(held, group)) return true;
  }
  return false;
}

// Clears the first slot holding the group; false when none does.
bool ClearGroup(ClientRecord* record, std::string_view group) {
  for (size_t i = 0; i < ClientRecord::kGroupSlots; ++i) {
    std::string held = record->group(i);
    if (!held.empty() && platform::AnsiEqualNoCase(held, group)) {
      record->clear_group(i);
      return true;
    }
  }
  return false;
}

// Seconds since the epoch, cut to 32 bits.
int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

// Equal for names a subscription compares as equal.
size_t GroupHash(std::string_view group) { return std::hash<std::string>{}(platform::AnsiFoldCase(group)); }

}  // namespace

// Case-folds both names so lookups ignore case, e.g. "Ann" on "PC1" and "ann" on "pc1" give the
// same key.
std::string CNoteClientList::UserIndex::Key(std::string_view user, std::string_view machine) {
  // Stored names hold no zero byte, so the separator keeps every pair apart.
  std::string key = platform::AnsiFoldCase(user);
  key.push_back('\0');
  key += platform::AnsiFoldCase(machine);
  return key;
}

// Keeps each key's slots in ascending order, which is the order FindSlot and ForEachRecordOf visit
// them.
void CNoteClientList::UserIndex::Add(const std::string& key, uint32_t position) {
  std::vector<uint32_t>& positions = positions_[key];
  positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

// Removes every copy of the position and drops the key once its list is empty.
void CNoteClientList::UserIndex::Remove(const std::string& key, uint32_t position) {
  auto it = positions_.find(key);
  if (it == positions_.end()) return;
  std::vector<uint32_t>& positions = it->second;
  positions.erase(std::remove(positions.begin(), positions.end(), position), positions.end());
  if (positions.empty()) positions_.erase(it);
}

// The reference points into the map, or at a shared empty vector, and holds only until the index
// changes, which is why ForEachRecordOf copies it.
const std::vector<uint32_t>& CNoteClientList::UserIndex::Find(const std::string& key) const {
  static const std::vector<uint32_t> kNone;
  auto it = positions_.find(key);
  return it == positions_.end() ? kNone : it->second;
}

// Builds the slot index before anything else, and only for a newly created stream writes a zero
// count and adds the default administrator; the login table is opened and loaded last.
bool CNoteClientList::Open(platform::Storage& root) {
  Lock lock(m_Mutex);
  bool created = false;
  if (!OpenOrCreateStorage(root, kStorageName, &m_pClStore, &created) ||
      !OpenOrCreateStream(*m_pClStore, kClientsStream, &m_pClients, &created))
    return false;
  IndexSlots();
  if (created) {
    if (!WriteCount(*m_pClients, 0)) return false;
    CreateDefaultAdmin();
  }
  if (!OpenOrCreateStream(*m_pClStore, kLoginStream, &m_pLoginTable, &created)) return false;
  LoadLoginTable();
  return true;
}

// The streams are released before the storage they were opened from.
void CNoteClientList::Close() {
  Lock lock(m_Mutex);
  m_pClients.reset();
  m_pLoginTable.reset();
  m_pClStore.reset();
}

void CNoteClientList::Commit() {
  if (m_pClStore) m_pClStore->Commit();
}

// The default password set here is the one ListDefaultPasswordAdmins later compares against; a
// failed add is only logged, so Open still succeeds.
void CNoteClientList::CreateDefaultAdmin() {
  ClientRecord admin;
  admin.set_user(kDefaultAdmin);
  admin.set_machine(platform::ComputerName());
  admin.set_password(EncryptPassword(kDefaultAdminPassword));
  ClientConfig config;
  config.set_BeepOnNewMsg(1);
  config.set_OnTopWithNewMsg(1);
  config.set_CanChangePrefs(1);
  config.set_bViewAllGroups(1);
  config.set_bAdminPriv(1);
  admin.set_config(config);
  if (AddNoteClient(admin, false) != kClientOk)
    CServerLog::Write("[CreateDefaultAdmin()] ERROR, failed to create default administrator.");
}

// Counts whole records only, e.g. a stream of kHeaderSize plus two and a half records' bytes gives
// 2; no stream, or one shorter than the header, gives 0.
uint32_t CNoteClientList::NumSlots() {
  uint64_t size = m_pClients ? StreamSize(*m_pClients) : 0;
  return size < kHeaderSize ? 0 : static_cast<uint32_t>((size - kHeaderSize) / ClientRecord::kSize);
}

// A short read counts as failure.
bool CNoteClientList::ReadSlot(uint32_t slot, ClientRecord* record) {
  return ReadAt(*m_pClients, SlotOffset(slot), record->bytes()) == ClientRecord::kSize;
}

bool CNoteClientList::WriteSlot(uint32_t slot, const ClientRecord& record) {
  if (!WriteAt(*m_pClients, SlotOffset(slot), record.bytes())) {
    IndexSlots();  // what a failed write left is known only to the stream
    return false;
  }
  IndexSlot(slot, record);
  return true;
}

// Rebuilds both slot structures from the stream and stops at the first slot that cannot be read.
void CNoteClientList::IndexSlots() {
  m_SlotOwners.clear();
  m_SlotIndex.Clear();
  uint32_t slots = NumSlots();
  ClientRecord record;
  for (uint32_t i = 0; i < slots && ReadSlot(i, &record); ++i) IndexSlot(i, record);
}

// The slot's old key leaves m_SlotIndex before the new owner is recorded, so a slot that changes
// hands or is freed leaves no stale entry; group names are kept as hashes, 0 for an empty slot.
void CNoteClientList::IndexSlot(uint32_t slot, const ClientRecord& record) {
  if (slot >= m_SlotOwners.size()) m_SlotOwners.resize(slot + 1);
  SlotOwner& owner = m_SlotOwners[slot];
  if (!ClientRecord::IsFree(owner.flags)) m_SlotIndex.Remove(owner.key, slot);
  owner.flags = record.flags();
  owner.key = record.is_free() ? std::string() : UserIndex::Key(record.user(), record.machine());
  for (size_t g = 0; g < ClientRecord::kGroupSlots; ++g) {
    std::string_view held = record.group_view(g);
    owner.groups[g] = held.empty() ? 0 : GroupHash(held);
  }
  if (!record.is_free()) m_SlotIndex.Add(owner.key, slot);
}

// The header's count, not a tally of slots; only main records raise it, since AddNoteClient leaves
// it unchanged for extensions.
int32_t CNoteClientList::StoredCount() { return m_pClients ? ReadCount(*m_pClients) : 0; }

// Returns the first main record among the pair's slots in ascending order, skipping extensions; a
// stored count of zero gives not found even when slots exist.
CNoteClientList::Result CNoteClientList::FindSlot(std::string_view user, std::string_view machine, uint32_t* slot, ClientRecord* record) {
  if (StoredCount() == 0) return kClientNotFound;
  for (uint32_t i : m_SlotIndex.Find(user, machine)) {
    if (!ClientRecord::IsMain(m_SlotOwners[i].flags)) continue;
    if (!ReadSlot(i, record)) return kClientNotFound;
    *slot = i;
    return kClientOk;
  }
  return kClientNotFound;
}

// Visits every slot of the pair, main and extension alike, in slot order; a false return from
// visit or a failed read stops the walk.
template <typename Visit>
void CNoteClientList::ForEachRecordOf(std::string_view user, std::string_view machine, Visit visit) {
  // A copy: the visit may write the slots, and so change the index.
  const std::vector<uint32_t> slots = m_SlotIndex.Find(user, machine);
  ClientRecord record;
  for (uint32_t i : slots)
    if (!ReadSlot(i, &record) || !visit(i, record)) return;
}

CNoteClientList::Result CNoteClientList::FindNoteClient(std::string_view user, std::string_view machine, ClientRecord* record) {
  Lock lock(m_Mutex);
  uint32_t slot;
  return FindSlot(user, machine, &slot, record);
}

// Replaces the main record wholesale with the caller's record, flags and groups included.
CNoteClientList::Result CNoteClientList::UpdateNoteClient(std::string_view user, std::string_view machine, const ClientRecord& record) {
  Lock lock(m_Mutex);
  uint32_t slot;
  ClientRecord old;
  if (FindSlot(user, machine, &slot, &old) != kClientOk) return kClientNotFound;
  if (!WriteSlot(slot, record)) return kClientWriteFailed;
  m_Db.RequestCommit(false);
  return kClientOk;
}

// A new main record must pass the user limit, must not exist yet and starts with no groups; an
// extension skips both checks and leaves the count alone.
CNoteClientList::Result CNoteClientList::AddNoteClient(const ClientRecord& input, bool extension) {
  Lock lock(m_Mutex);
  ClientRecord record = input;
  int32_t count = StoredCount();
  if (!extension) {
    ClientRecord existing;
    uint32_t slot;
    if (count >= m_nMaxUsers) return kClientListFull;
    if (FindSlot(record.user(), record.machine(), &slot, &existing) == kClientOk) return kClientExists;
    record.clear_groups();
  }
  // With no free slot the iterator is the end, whose index equals the slot count, so the write
  // appends a new slot at the stream's end.
  auto free_slot = std::find_if(m_SlotOwners.begin(), m_SlotOwners.end(),
                                [](const SlotOwner& owner) { return ClientRecord::IsFree(owner.flags); });
  if (!WriteSlot(static_cast<uint32_t>(free_slot - m_SlotOwners.begin()), record)) return kClientAddFailed;
  if (!extension) {
    WriteCount(*m_pClients, count + 1 < m_nMaxUsers ? count + 1 : m_nMaxUsers);
    m_Db.RequestCommit(false);
  }
  return kClientOk;
}

// Frees every slot of the pair, main and extensions, and lowers the count once; a logged-in pair
// also loses its login and returns its address, else address stays 0.
CNoteClientList::Result CNoteClientList::DeleteNoteClient(std::string_view user, std::string_view machine, uint32_t* address) {
  Lock lock(m_Mutex);
  *address = 0;
  int32_t count = StoredCount();
  if (NumSlots() == 0 || count == 0) return kClientNotFound;
  bool matched = false;
  ForEachRecordOf(user, machine, [&](uint32_t slot, const ClientRecord&) {
    // The write comes first in the || so every slot is freed even after one write succeeded.
    matched = WriteSlot(slot, FreeRecord()) || matched;
    return true;
  });
  if (!matched) return kClientNotFound;
  WriteCount(*m_pClients, count - 1);
  if (LoginEntry* entry = FindLogin(user, machine)) {
    *address = entry->address();
    ClearLogin(entry);
    SaveLoginTable();
  }
  m_Db.RequestCommit(false);
  return kClientOk;
}

// Frees every slot but keeps the stream's length, so later adds reuse slots; logins are untouched
// and write failures ignored.
CNoteClientList::Result CNoteClientList::DeleteAllNoteClients() {
  Lock lock(m_Mutex);
  WriteCount(*m_pClients, 0);
  uint32_t slots = NumSlots();
  for (uint32_t i = 0; i < slots; ++i) WriteSlot(i, FreeRecord());
  m_Db.RequestCommit(false);
  return kClientOk;
}

// The buffer size only bounds how many records are returned, e.g. three and a half records' bytes
// allow 3.
CNoteClientList::Result CNoteClientList::ListNoteClients(size_t buffer_size, std::vector<ClientRecord>* records) {
  records->clear();
  return VisitNoteClients(buffer_size / ClientRecord::kSize,
                          [records](const ClientRecord& record, bool) { records->push_back(record); });
}

// Walks main records in slot order up to max_records, telling the visitor whether the pair is
// logged in; a failed read ends the walk but still reports kClientOk.
CNoteClientList::Result CNoteClientList::VisitNoteClients(size_t max_records, const ClientVisit& visit) {
  Lock lock(m_Mutex);
  if (StoredCount() == 0) return kClientOk;
  const uint32_t slots = static_cast<uint32_t>(m_SlotOwners.size());
  ClientRecord record;
  size_t visited = 0;
  for (uint32_t i = 0; i < slots && visited < max_records; ++i) {
    const SlotOwner& owner = m_SlotOwners[i];
    if (!ClientRecord::IsMain(owner.flags)) continue;
    if (!ReadSlot(i, &record)) break;
    visit(record, !m_LoginIndex.Find(owner.key).empty());
    ++visited;
  }
  return kClientOk;
}

int32_t CNoteClientList::NumNoteClients() {
  Lock lock(m_Mutex);
  return StoredCount();
}

// One read-modify-write under a single lock hold; the recursive mutex lets it call the locking
// FindNoteClient and UpdateNoteClient.
bool CNoteClientList::SetLastLogin(std::string_view user, std::string_view machine, int32_t time) {
  Lock lock(m_Mutex);
  ClientRecord record;
  if (FindNoteClient(user, machine, &record) != kClientOk) return false;
  record.set_last_login(time);
  return UpdateNoteClient(user, machine, record) == kClientOk;
}

// Commits first, then places the group in order: nowhere when any record of the pair already holds
// it, else in the main record, else in an extension with room, else in a new extension, marking
// the main record with kHasExtensions.
CNoteClientList::Result CNoteClientList::Subscribe(std::string_view user, std::string_view machine, std::string_view group) {
  Lock lock(m_Mutex);
  Commit();
  uint32_t main_slot;
  ClientRecord main;
  if (FindSlot(user, machine, &main_slot, &main) != kClientOk) return kClientNotFound;

  // A group held by any record of the user is already subscribed: placing it
  // again would list it twice.
  bool held = false;
  ForEachRecordOf(user, machine, [&](uint32_t, const ClientRecord& record) {
    held = HoldsGroup(record, group);
    // Returning false stops the walk at the first record holding the group, leaving held true.
    return !held;
  });
  if (held) return kClientOk;

  if (PlaceGroup(&main, group)) {
    if (!WriteSlot(main_slot, main)) return kClientWriteFailed;
    m_Db.RequestCommit(false);
    return kClientOk;
  }
  std::optional<Result> placed;  // in an extension record the user has
  ForEachRecordOf(user, machine, [&](uint32_t slot, ClientRecord record) {
    // Only extension records are tried, the main one being full; the record is a copy, so a failed
    // placement changes nothing.
    if (!(record.flags() & ClientRecord::kExtension) || !PlaceGroup(&record, group)) return true;
    placed = WriteSlot(slot, record) ? kClientOk : kClientWriteFailed;
    return false;
  });
  if (placed) return *placed;

  ClientRecord extension;
  extension.set_user(main.user());
  extension.set_machine(main.machine());
  extension.set_flags(ClientRecord::kExtension);
  PlaceGroup(&extension, group);
  // extension true skips the user limit and the duplicate check, which the existing main record
  // would otherwise fail.
  if (AddNoteClient(extension, true) != kClientOk) return kClientWriteFailed;
  if (!(main.flags() & ClientRecord::kHasExtensions)) {
    main.set_flags(main.flags() | ClientRecord::kHasExtensions);
    if (!WriteSlot(main_slot, main)) return kClientWriteFailed;
  }
  return kClientOk;
}

// Clears the group from each of the pair's records that holds it; only changed records are
// written, and any failed write makes the call report kClientWriteFailed while the walk goes on.
CNoteClientList::Result CNoteClientList::Unsubscribe(std::string_view user, std::string_view machine, std::string_view group) {
  Lock lock(m_Mutex);
  Commit();
  uint32_t slot;
  ClientRecord main;
  if (FindSlot(user, machine, &slot, &main) != kClientOk) return kClientNotFound;
  Result result = kClientOk;
  ForEachRecordOf(user, machine, [&](uint32_t at, ClientRecord record) {
    if (ClearGroup(&record, group) && !WriteSlot(at, record)) result = kClientWriteFailed;
    return true;
  });
  return result;
}

// Scans the stream slot by slot rather than the index, stopping at the first unreadable slot;
// write failures are reported but do not stop the scan.
CNoteClientList::Result CNoteClientList::RemoveGroupFromAll(std::string_view group) {
  Lock lock(m_Mutex);
  Commit();
  uint32_t slots = NumSlots();
  ClientRecord record;
  Result result = kClientOk;
  for (uint32_t i = 0; i < slots && ReadSlot(i, &record); ++i)
    if (!record.is_free() && ClearGroup(&record, group) && !WriteSlot(i, record)) result = kClientWriteFailed;
  return result;
}

// Extension records hold nothing but groups here, so they are freed outright; main records lose
// their groups and their kHasExtensions mark; free slots are skipped, and the count stays, as it
// counts main records only.
CNoteClientList::Result CNoteClientList::ClearAllSubscriptions() {
  Lock lock(m_Mutex);
  uint32_t slots = NumSlots();
  ClientRecord record;
  Result result = kClientOk;
  for (uint32_t i = 0; i < slots && ReadSlot(i, &record); ++i) {
    if (record.flags() & ClientRecord::kExtension) {
      record = FreeRecord();
    } else if (record.is_main()) {
      record.clear_groups();
      record.set_flags(record.flags() & ~ClientRecord::kHasExtensions);
    } else {
      continue;
    }
    if (!WriteSlot(i, record)) result = kClientWriteFailed;
  }
  return result;
}

// Two passes: group hashes in m_SlotOwners pick candidate slots, whose records are read to confirm
// the name before their keys are collected; the second pass returns the main record of each
// collected key in slot order. An empty group name lists nobody.
CNoteClientList::Result CNoteClientList::ListGroupMembers(std::string_view group, std::vector<ClientRecord>* members) {
  Lock lock(m_Mutex);
  members->clear();
  if (group.empty()) return kClientOk;
  // Views into m_SlotOwners' keys, which stay valid because nothing here changes the owners.
  std::unordered_set<std::string_view> subscribed;  // the users with a record holding the group
  const uint32_t slots = static_cast<uint32_t>(m_SlotOwners.size());
  const size_t wanted = GroupHash(group);
  ClientRecord record;
  for (uint32_t i = 0; i < slots; ++i) {
    const SlotOwner& owner = m_SlotOwners[i];
    if (ClientRecord::IsFree(owner.flags) ||
        std::find(owner.groups.begin(), owner.groups.end(), wanted) == owner.groups.end())
      continue;
    if (!ReadSlot(i, &record)) break;
    if (HoldsGroup(record, group)) subscribed.insert(owner.key);
  }
  for (uint32_t i = 0; i < slots && !subscribed.empty(); ++i) {
    const SlotOwner& owner = m_SlotOwners[i];
    if (!ClientRecord::IsMain(owner.flags) || !subscribed.count(owner.key)) continue;
    if (!ReadSlot(i, &record)) break;
    members->push_back(record);
  }
  return kClientOk;
}

// Encrypts the default password once and compares it with each main administrator's stored
// password.
CNoteClientList::Result CNoteClientList::ListDefaultPasswordAdmins(std::vector<ClientRecord>* admins) {
  Lock lock(m_Mutex);
  admins->clear();
  const std::string default_password = EncryptPassword(kDefaultAdminPassword);
  uint32_t slots = NumSlots();
  ClientRecord record;
  for (uint32_t i = 0; i < slots && ReadSlot(i, &record); ++i)
    if (record.is_main() && record.config().bAdminPriv() && ComparePasswords(record.password(), default_password))
      admins->push_back(record);
  return kClientOk;
}

// Appends each non-empty group as its raw kGroupNameSize bytes from every record of the pair, so
// names ends up count × kGroupNameSize bytes long.
CNoteClientList::Result CNoteClientList::GetSubscribedGroups(std::string_view user, std::string_view machine, std::vector<uint8_t>* names,
                                         int* count) {
  Lock lock(m_Mutex);
  names->clear();
  *count = 0;
  uint32_t slot;
  ClientRecord main;
  if (FindSlot(user, machine, &slot, &main) != kClientOk) return kClientNotFound;
  ForEachRecordOf(user, machine, [&](uint32_t, const ClientRecord& record) {
    for (size_t i = 0; i < ClientRecord::kGroupSlots; ++i) {
      auto name = record.bytes().subspan(ClientRecord::kGroups + i * kGroupNameSize, kGroupNameSize);
      if (name[0] == 0) continue;
      names->insert(names->end(), name.begin(), name.end());
      ++*count;
    }
    return true;
  });
  return kClientOk;
}

// The pointer into m_LoginTable is invalidated when LogIn appends to the table.
LoginEntry* CNoteClientList::FindLogin(std::string_view user, std::string_view machine) {
  const std::vector<uint32_t>& entries = m_LoginIndex.Find(user, machine);
  return entries.empty() ? nullptr : &m_LoginTable[entries.front()];
}

// The index position is the entry's offset in m_LoginTable; it leaves the index before clear()
// wipes the names that make up its key.
void CNoteClientList::ClearLogin(LoginEntry* entry) {
  m_LoginIndex.Remove(UserIndex::Key(entry->user(), entry->machine()),
                      static_cast<uint32_t>(entry - m_LoginTable.data()));
  entry->clear();
}

// Entries with an empty machine name are dropped, so positions are renumbered compactly; entries
// not in use stay in the table but out of the index, and each entry gets a fresh in-memory state.
void CNoteClientList::LoadLoginTable() {
  m_LoginTable.clear();
  m_LoginStates.clear();
  int32_t count = ReadCount(*m_pLoginTable);
  LoginEntry entry;
  // The count is trusted only as far as there are entries behind it.
  for (int32_t i = 0; i < count && ReadAt(*m_pLoginTable, kHeaderSize + uint64_t(i) * LoginEntry::kSize,
                                          entry.bytes()) == LoginEntry::kSize;
       ++i)
    if (!entry.machine().empty()) m_LoginTable.push_back(entry);
  m_LoginStates.resize(m_LoginTable.size());
  m_LoginIndex.Clear();
  for (uint32_t i = 0; i < m_LoginTable.size(); ++i) {
    const LoginEntry& loaded = m_LoginTable[i];
    if (loaded.in_use()) m_LoginIndex.Add(UserIndex::Key(loaded.user(), loaded.machine()), i);
  }
}

// Writes only in-use entries, packed from the first position, then the count; older entries beyond
// the new count stay in the stream, and LoadLoginTable reads no further than the count.
void CNoteClientList::SaveLoginTable() {
  int32_t count = 0;
  for (const LoginEntry& entry : m_LoginTable)
    if (entry.in_use()) WriteAt(*m_pLoginTable, kHeaderSize + uint64_t(count++) * LoginEntry::kSize, entry.bytes());
  WriteCount(*m_pLoginTable, count);
  m_Db.RequestCommit(false);
}

// Returns false for a pair already logged in, refreshing its entry in memory only and keeping its
// sessions; true for a new login, which takes the first unused entry or is appended, starts with
// fresh state and is saved at once.
bool CNoteClientList::LogIn(std::string_view user, std::string_view machine, uint32_t address, uint32_t port,
                            LoginSession session) {
  Lock lock(m_Mutex);
  LoginEntry entry;
  entry.set_user(user);
  entry.set_machine(machine);
  entry.set_address(address);
  entry.set_port(port);
  entry.set_last_seen(Now());
  if (LoginEntry* existing = FindLogin(user, machine)) {
    LoginState& state = StateOf(existing);
    // A changed address discards the old sessions and alive count.
    if (existing->address() != address) state = {};
    state.made = std::chrono::steady_clock::now();
    if (session.id) {
      // At most kMaxSessions sessions are kept, the oldest dropped first; e.g. were the limit 4, a
      // fifth session would push out the first.
      if (state.sessions.size() == kMaxSessions) state.sessions.erase(state.sessions.begin());
      state.sessions.push_back(session);
    }
    *existing = entry;
    return false;
  }
  LoginEntry* slot = nullptr;
  for (LoginEntry& e : m_LoginTable)
    if (!e.in_use()) slot = slot ? slot : &e;
  if (!slot) {
    m_LoginTable.push_back({});
    m_LoginStates.push_back({});
    slot = &m_LoginTable.back();
  }
  *slot = entry;
  if (slot->in_use())
    m_LoginIndex.Add(UserIndex::Key(slot->user(), slot->machine()), static_cast<uint32_t>(slot - m_LoginTable.data()));
  StateOf(slot) = {};
  StateOf(slot).made = std::chrono::steady_clock::now();
  if (session.id) StateOf(slot).sessions.push_back(session);
  SaveLoginTable();
  return true;
}

// Id 0 is never a session; otherwise the first of the pair's sessions with the id decides between
// administrator and user.
CNoteClientList::SessionKind CNoteClientList::CheckSession(std::string_view user, std::string_view machine,
                                                           uint32_t id) {
  Lock lock(m_Mutex);
  LoginEntry* entry = FindLogin(user, machine);
  if (!entry || id == 0) return SessionKind::kNone;
  for (const LoginSession& session : StateOf(entry).sessions)
    if (session.id == id) return session.admin ? SessionKind::kAdministrator : SessionKind::kUser;
  return SessionKind::kNone;
}

// Searches the sessions of every in-use login, so the pair is found from the id alone.
bool CNoteClientList::FindSession(uint32_t id, std::string* user, std::string* machine, bool* admin) {
  Lock lock(m_Mutex);
  if (id == 0) return false;
  for (const LoginEntry& entry : m_LoginTable) {
    if (!entry.in_use()) continue;
    for (const LoginSession& session : StateOf(&entry).sessions) {
      if (session.id != id) continue;
      *user = entry.user();
      *machine = entry.machine();
      *admin = session.admin;
      return true;
    }
  }
  return false;
}

// True when any in-use login at the address holds an administrator session.
bool CNoteClientList::HasAdministratorAt(uint32_t address) {
  Lock lock(m_Mutex);
  for (const LoginEntry& entry : m_LoginTable) {
    if (!entry.in_use() || entry.address() != address) continue;
    for (const LoginSession& session : StateOf(&entry).sessions)
      if (session.admin) return true;
  }
  return false;
}

uint32_t CNoteClientList::AliveAnswers(std::string_view user, std::string_view machine) {
  Lock lock(m_Mutex);
  LoginEntry* entry = FindLogin(user, machine);
  return entry ? StateOf(entry).alive_answers : 0;
}

// The caller reads AliveAnswers first and passes it as seen; the wait ends true once SeenAlive has
// raised the counter, or false at the timeout, and wait_for releases the mutex while waiting so
// SeenAlive can take it.
bool CNoteClientList::WaitForAliveAnswer(std::string_view user, std::string_view machine, uint32_t seen,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_Mutex);
  return m_AliveAnswered.wait_for(lock, timeout, [&] {
    LoginEntry* entry = FindLogin(user, machine);
    return entry && StateOf(entry).alive_answers != seen;
  });
}

// A logout sent before the current login was made is ignored and returns false, so a late logout
// cannot end a newer login; without a login it still saves and returns true.
bool CNoteClientList::LogOut(std::string_view user, std::string_view machine,
                             std::chrono::steady_clock::time_point sent_before) {
  Lock lock(m_Mutex);
  LoginEntry* entry = FindLogin(user, machine);
  if (entry && StateOf(entry).made > sent_before) return false;
  if (entry) ClearLogin(entry);
  SaveLoginTable();
  return true;
}

// multicast comes from the stored client record, not from the login entry.
bool CNoteClientList::IsLoggedIn(std::string_view user, std::string_view machine, bool* multicast) {
  Lock lock(m_Mutex);
  if (multicast) {
    ClientRecord record;
    *multicast = FindNoteClient(user, machine, &record) == kClientOk && record.multicast() == 1;
  }
  return FindLogin(user, machine) != nullptr;
}

bool CNoteClientList::GetLoginAddress(std::string_view user, std::string_view machine, uint32_t* address) {
  Lock lock(m_Mutex);
  LoginEntry* entry = FindLogin(user, machine);
  if (entry) *address = entry->address();
  return entry != nullptr;
}

int CNoteClientList::NumLoggedIn() {
  Lock lock(m_Mutex);
  int n = 0;
  for (const LoginEntry& entry : m_LoginTable) n += entry.in_use() ? 1 : 0;
  return n;
}

int CNoteClientList::NumUnicastLogins() {
  Lock lock(m_Mutex);
  int n = 0;
  for (const LoginEntry& entry : m_LoginTable) n += entry.in_use() && !entry.multicast() ? 1 : 0;
  return n;
}

// Returns at most as many in-use entries as whole entries fit in buffer_size.
int CNoteClientList::ListLoggedIn(size_t buffer_size, std::vector<LoginEntry>* entries) {
  Lock lock(m_Mutex);
  entries->clear();
  size_t room = buffer_size / LoginEntry::kSize;
  for (const LoginEntry& entry : m_LoginTable)
    if (entry.in_use() && entries->size() < room) entries->push_back(entry);
  return static_cast<int>(entries->size());
}

// reset of -1 only refreshes the last-seen time; any other value also clears missed pings, counts
// an answer and wakes WaitForAliveAnswer.
void CNoteClientList::SeenAlive(std::string_view user, std::string_view machine, int32_t time, int32_t reset) {
  Lock lock(m_Mutex);
  LoginEntry* entry = FindLogin(user, machine);
  if (!entry) return;
  entry->set_last_seen(time);
  if (reset != -1) {
    entry->set_missed_pings(0);
    ++StateOf(entry).alive_answers;
    m_AliveAnswered.notify_all();
  }
  SaveLoginTable();
}

// The login entry keeps the raw value while the client record keeps only whether it is 1, e.g. 2
// is stored as 2 in the login and 0 in the record.
void CNoteClientList::MulticastReport(std::string_view user, std::string_view machine, uint8_t value) {
  Lock lock(m_Mutex);
  if (LoginEntry* entry = FindLogin(user, machine)) {
    entry->set_multicast(value);
    SaveLoginTable();
  }
  ClientRecord record;
  if (FindNoteClient(user, machine, &record) != kClientOk) return;
  record.set_multicast(value == 1 ? 1 : 0);
  UpdateNoteClient(user, machine, record);
}

// Changed in memory only; it reaches the stream with the next SaveLoginTable.
void CNoteClientList::CountMissedPing(std::string_view user, std::string_view machine) {
  Lock lock(m_Mutex);
  if (LoginEntry* entry = FindLogin(user, machine)) entry->set_missed_pings(entry->missed_pings() + 1);
}
