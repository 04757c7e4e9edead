// The client list: the server's users, kept only in the `NoteClients` stream,
// and the login table, kept in memory and saved to `LoginTable`. A user is
// the pair (user name, machine name), compared without regard to case. An
// index in memory, kept in step with every write, says which slots and
// which login entry belong to a user, so that a look-up reads only those.
//
// `NoteClients` is a 4-byte count of users followed by 560-byte slots, each a
// main record, an extension record (holding five more subscriptions of a
// user with more than five groups) or a free slot.
//
// Every operation holds one recursive lock for its whole run.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/storage/compound_file.h"
#include "server/storage/client_record.h"
#include "shared/system_limits.h"

class CServerStorage;

// A session of a login: the identifier a program was given, and whether it
// was an administrator's login with the right password. Sessions live in
// memory only, so a restart ends them all.
struct LoginSession {
  uint32_t id = 0;
  bool admin = false;
};

class CNoteClientList {
 public:
  // The administrator every new `NoteClients` starts with.
  static constexpr char kDefaultAdmin[] = "Administrator";

  enum Result {
    kClientOk = 100,
    kClientNotFound = -100,
    kClientExists = -101,
    kClientListFull = -102,
    kClientAddFailed = -103,
    kClientWriteFailed = -104,
  };
  static constexpr uint32_t kHeaderSize = 4;

  explicit CNoteClientList(CServerStorage& db) : m_Db(db) {}

  void SetMaxUsers(uint32_t max_users) { m_nMaxUsers = static_cast<int32_t>(max_users); }
  // Opens (or creates) the storage and both streams; a new `NoteClients`
  // gets the default administrator. Loads the login table.
  bool Open(platform::Storage& root);
  void Close();
  void Commit();

  Result FindNoteClient(std::string_view user, std::string_view machine, ClientRecord* record);
  Result UpdateNoteClient(std::string_view user, std::string_view machine, const ClientRecord& record);
  Result AddNoteClient(const ClientRecord& record, bool extension);
  // On success *address receives the user's login address (0 when the user
  // was not logged in), and the login entry is removed.
  Result DeleteNoteClient(std::string_view user, std::string_view machine, uint32_t* address);
  Result DeleteAllNoteClients();
  // Main records in slot order, as many as buffer_size bytes hold.
  Result ListNoteClients(size_t buffer_size, std::vector<ClientRecord>* records);
  // The same records, at most max_records of them, each handed to visit
  // with whether its user is logged in, under the list's lock: a list of
  // every user costs no copy of them all.
  using ClientVisit = std::function<void(const ClientRecord& record, bool logged_in)>;
  Result VisitNoteClients(size_t max_records, const ClientVisit& visit);
  int32_t NumNoteClients();
  bool SetLastLogin(std::string_view user, std::string_view machine, int32_t time);

  Result Subscribe(std::string_view user, std::string_view machine, std::string_view group);
  Result Unsubscribe(std::string_view user, std::string_view machine, std::string_view group);
  Result RemoveGroupFromAll(std::string_view group);
  Result ClearAllSubscriptions();
  // The main records, in slot order, of the administrators whose password is
  // still the default one, compared as a login compares it.
  Result ListDefaultPasswordAdmins(std::vector<ClientRecord>* admins);
  // The main records, in slot order, of the users subscribed to the group
  // (none for an empty name). Two passes over the slots, however many users.
  Result ListGroupMembers(std::string_view group, std::vector<ClientRecord>* members);
  // The user's subscriptions as 51-byte names, in slot order of the user's
  // records.
  Result GetSubscribedGroups(std::string_view user, std::string_view machine, std::vector<uint8_t>* names, int* count);

  enum class SessionKind { kNone, kUser, kAdministrator };
  // Programs of one user and machine (the desktop, quillctl, Quilladmin)
  // each keep a session of their own, up to this many; the oldest goes.
  static constexpr size_t kMaxSessions = 4;

  // True when a new entry was made; false when the user's entry was
  // replaced. A session with id 0 is none. A login from the address the
  // entry already had adds its session to the entry's; from another address
  // it ends them.
  bool LogIn(std::string_view user, std::string_view machine, uint32_t address, uint32_t port,
             LoginSession session = {});
  // Ends the login of the user and machine, unless it was made after
  // `sent_before` (a logout that arrived before the login it would end was
  // meant for an earlier one): then false, and the login stays.
  bool LogOut(std::string_view user, std::string_view machine,
              std::chrono::steady_clock::time_point sent_before = std::chrono::steady_clock::time_point::max());
  // What the session id is to the live login of the user and machine.
  SessionKind CheckSession(std::string_view user, std::string_view machine, uint32_t id);
  // The login that holds session id; false when none does (id 0 never).
  bool FindSession(uint32_t id, std::string* user, std::string* machine, bool* admin);
  // Whether a live administrator session belongs to a login from address.
  bool HasAdministratorAt(uint32_t address);
  // How many alive answers the login has had (SeenAlive with a reset), so
  // a caller can tell whether a ping it sent was answered. 0 when absent.
  uint32_t AliveAnswers(std::string_view user, std::string_view machine);
  // Waits until the login has had more alive answers than `seen` (a count
  // AliveAnswers gave), at most `timeout`; false when none came. The caller
  // must not hold the list's lock.
  bool WaitForAliveAnswer(std::string_view user, std::string_view machine, uint32_t seen,
                          std::chrono::milliseconds timeout);
  // *multicast (when given) comes from the user's record.
  bool IsLoggedIn(std::string_view user, std::string_view machine, bool* multicast = nullptr);
  bool GetLoginAddress(std::string_view user, std::string_view machine, uint32_t* address);
  int NumLoggedIn();
  // Logins whose machines take notes by unicast only.
  int NumUnicastLogins();
  // Entries in use, as many as buffer_size bytes hold; returns their number.
  int ListLoggedIn(size_t buffer_size, std::vector<LoginEntry>* entries);
  // reset -1 keeps the missed-ping count.
  void SeenAlive(std::string_view user, std::string_view machine, int32_t time, int32_t reset);
  void MulticastReport(std::string_view user, std::string_view machine, uint8_t value);
  void CountMissedPing(std::string_view user, std::string_view machine);

 private:
  uint32_t NumSlots();
  bool ReadSlot(uint32_t slot, ClientRecord* record);
  // Writes the slot and keeps the index in step with it.
  bool WriteSlot(uint32_t slot, const ClientRecord& record);
  int32_t StoredCount();
  // The main record of a user and its slot; kClientNotFound when absent.
  Result FindSlot(std::string_view user, std::string_view machine, uint32_t* slot, ClientRecord* record);
  // Visits every record of the user (main and extensions) in slot order
  // until visit returns false.
  template <typename Visit>
  void ForEachRecordOf(std::string_view user, std::string_view machine, Visit visit);
  void CreateDefaultAdmin();
  // Builds the slot index from the stream.
  void IndexSlots();
  void IndexSlot(uint32_t slot, const ClientRecord& record);
  void LoadLoginTable();
  void SaveLoginTable();
  LoginEntry* FindLogin(std::string_view user, std::string_view machine);
  // Frees a login entry, and its place in the index.
  void ClearLogin(LoginEntry* entry);
  struct LoginState {
    std::vector<LoginSession> sessions;
    uint32_t alive_answers = 0;
    std::chrono::steady_clock::time_point made;  // the newest login's
  };
  LoginState& StateOf(const LoginEntry* entry) { return m_LoginStates[entry - m_LoginTable.data()]; }

  // Positions (slots or login entries) by user, each user's in ascending
  // order, so the first is the one a scan from the start would meet first.
  class UserIndex {
   public:
    // The user's key: both names folded to one case.
    static std::string Key(std::string_view user, std::string_view machine);
    void Clear() { positions_.clear(); }
    void Add(const std::string& key, uint32_t position);
    void Remove(const std::string& key, uint32_t position);
    // The user's positions; empty when none.
    const std::vector<uint32_t>& Find(const std::string& key) const;
    const std::vector<uint32_t>& Find(std::string_view user, std::string_view machine) const {
      return Find(Key(user, machine));
    }

   private:
    std::unordered_map<std::string, std::vector<uint32_t>> positions_;
  };

  CServerStorage& m_Db;
  std::recursive_mutex m_Mutex;
  std::condition_variable_any m_AliveAnswered;  // told by SeenAlive
  // Beside each slot of `NoteClients`: its flags, its user's key unless the
  // slot is free, and a hash of each subscription it holds (0 for none), so
  // that a list of a group's members reads only the records that may hold it.
  struct SlotOwner {
    uint32_t flags = ClientRecord::kFree;
    std::string key;
    std::array<size_t, ClientRecord::kGroupSlots> groups{};
  };
  std::vector<SlotOwner> m_SlotOwners;
  UserIndex m_SlotIndex;   // the slots that are not free
  UserIndex m_LoginIndex;  // the login entries in use
  int32_t m_nMaxUsers = kMaxUsers;
  std::vector<LoginEntry> m_LoginTable;  // an entry whose first byte is zero is free
  std::vector<LoginState> m_LoginStates;  // beside m_LoginTable, entry for entry
  std::unique_ptr<platform::Storage> m_pClStore;
  std::unique_ptr<platform::Stream> m_pClients;
  std::unique_ptr<platform::Stream> m_pLoginTable;
};
