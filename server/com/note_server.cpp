/*
 * Implements the note server's COM methods on a storage and network pair that the service
 * attaches. Attach and Detach swap that pair under an exclusive lock. Every method runs its body
 * through WithServer under a shared lock and gets E_FAIL while nothing is attached. A method first
 * checks its pointer arguments, then the caller's right to act: an administrator session, the
 * user's own session, or a live administrator login at the caller's address. It then works on the
 * client list, group store or archive. Codes go back in *lpRetCode beside the HRESULT, and
 * administrative changes count as done only after a commit.
 */
#include "server/com/note_server.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <shared_mutex>

#include <chrono>

#include "platform/coding.h"
#include "platform/com/call_context.h"
#include "platform/com/task_memory.h"
#include "platform/kernel/tick_count.h"
#include "platform/net/ipv4.h"
#include "platform/random.h"
#include "platform/text/codepage.h"
#include "server/com/login_guard.h"
#include "server/server_config.h"
#include "shared/crypto/password_cipher.h"
#include "shared/log/server_log.h"

namespace {

using platform::E_FAIL;
using platform::FAILED;
using platform::SUCCEEDED;
using platform::E_OUTOFMEMORY;
using platform::E_POINTER;
using platform::HRESULT;
using platform::S_OK;

// The group store's results reach callers as they are.
constexpr bool SameCode(CGroupStore::Result store, NoteServerCode code) { return static_cast<uint32_t>(store) == code; }
// AddGroup, DeleteGroup and DeleteAllGroups copy store results into *lpRetCode unconverted, so
// these codes must stay equal or the build fails here.
static_assert(SameCode(CGroupStore::kGroupAdded, kNsGroupAdded) &&
              SameCode(CGroupStore::kGroupDeleted, kNsGroupDeleted) &&
              SameCode(CGroupStore::kGroupExists, kNsGroupExists) &&
              SameCode(CGroupStore::kGroupNotPresent, kNsNoSuchGroup) &&
              SameCode(CGroupStore::kGroupListFull, kNsGroupListFull));

// Set as a pair by Attach and cleared by Detach; WithServer tests storage alone to see whether a
// server is attached.
struct Server {
  CServerStorage* storage = nullptr;
  IServerNet* net = nullptr;
};

std::shared_mutex g_mu;  // shared by calls, exclusive to attach and detach
Server g_server;

// Runs a method on the attached server; E_FAIL when there is none.
template <typename Body>
HRESULT WithServer(Body body) {
  // The shared lock is held for the whole body, so Detach waits until every running call has
  // returned before clearing the pointers.
  std::shared_lock lock(g_mu);
  if (!g_server.storage) return E_FAIL;
  return body(g_server);
}

// One guard for the whole process, made on first use. Its steady_clock does not jump when the wall
// clock is set.
CLoginGuard& Guard() {
  static CLoginGuard guard([] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  });
  return guard;
}

using SessionKind = CNoteClientList::SessionKind;

// Administrative methods: only an administrator's session. An identifier
// that belongs to no live login gets 2000, so that its client renews; a
// user's session gets 2011, which no client renews for.
bool RefuseUnlessAdministrator(const Server& s, uint32_t dwSecureID, uint32_t* lpRetCode) {
  // True means refuse, with *lpRetCode set; false lets the caller go on.
  std::string user, machine;
  bool admin = false;
  if (!s.storage->clients().FindSession(dwSecureID, &user, &machine, &admin)) {
    *lpRetCode = kNsWrongSession;
    return true;
  }
  if (admin) return false;
  *lpRetCode = kNsNotAdministrator;
  return true;
}

// Methods on a user's own login or record: that user's session, or an
// administrator's. *kind (when given) says which it was.
bool RefuseUnlessSelfOrAdministrator(const Server& s, const ClientMachine& m, uint32_t dwSecureID,
                                     uint32_t* lpRetCode, SessionKind* kind = nullptr) {
  // The user's own session is tried first. Only if that fails is the identifier checked as an
  // administrator's, which sets the refusal code when it is neither.
  SessionKind self = s.storage->clients().CheckSession(m.szUserName(), m.szMachineName(), dwSecureID);
  if (self == SessionKind::kNone && !RefuseUnlessAdministrator(s, dwSecureID, lpRetCode))
    self = SessionKind::kAdministrator;
  if (kind) *kind = self;
  return self == SessionKind::kNone;
}

// SetServerPrefs and TestStub carry no session: they are served only to a
// caller whose address holds a live administrator login (in-process calls
// have no address and come from the service itself).
bool RefuseUnlessAdministratorAtCaller(const Server& s, const char* method) {
  const uint32_t caller = platform::CallerAddress();
  // An in-process call has address 0 and passes; a refused remote caller is logged with its
  // address.
  if (caller == 0 || s.storage->clients().HasAdministratorAt(caller)) return false;
  CServerLog::Write("[%s()] Refused, no administrator logged in from %s.", method, platform::FormatIPv4(caller).c_str());
  return true;
}

// A record for the caller, from the task allocator; null without memory.
template <typename R>
R* NewTaskRecord() {
  void* block = platform::CoTaskMemAlloc(sizeof(R));
  // Placement new builds the record in the task block, which reaches the caller through the
  // method's out pointer.
  return block ? new (block) R() : nullptr;
}

void SendToLoggedIn(const Server& s, const std::string& user, const std::string& machine, uint16_t message) {
  uint32_t address = 0;
  // A user who is not logged in is sent nothing; a logged-in user gets the message at the address
  // of the current login.
  if (s.storage->clients().GetLoginAddress(user, machine, &address)) s.net->SendToClient(Datagram(message), address);
}

HRESULT Result(uint32_t code, uint32_t success) { return code == success ? S_OK : E_FAIL; }

// An administrative change is answered as done only once it is on the disk.
// One that could not be saved is answered with `unsaved`: it holds in the
// running service and reaches the disk with the first commit that has room.
bool Saved(const Server& s, uint32_t* lpRetCode, uint32_t unsaved) {
  // A failed commit overwrites whatever code was set, even a success, and the change itself is
  // kept.
  if (s.storage->RequestCommit(true)) return true;
  *lpRetCode = unsaved;
  return false;
}

// Adds a user with the preferences new users get.
HRESULT AddClient(const Server& s, const ClientMachine& machine, uint32_t* lpRetCode) {
  // A new user takes the preferences stored when it is added; administrator rights come only from
  // the request's AdminPriv, as 1 or 0.
  GrpServerPrefs defaults = CServerConfig::ReadServerPrefs();
  ClientRecord record;
  record.set_user(machine.szUserName());
  record.set_machine(machine.szMachineName());
  record.set_password(machine.szPassword());
  record.set_client_version(machine.szQuilletVers());
  record.set_engine_version(machine.szQuillcoreVers());
  ClientConfig config;
  config.set_bAdminPriv(machine.AdminPriv() == 1 ? 1 : 0);
  config.set_BeepOnNewMsg(defaults.bUDef_BeepOnNew());
  config.set_AlwaysOnTop(defaults.bUDef_AlwaysOnTop());
  config.set_StartInQuietMode(defaults.bUDef_StartQuietMode());
  config.set_OnTopWithNewMsg(defaults.bUDef_OnTopNewNote());
  config.set_CanChangePrefs(defaults.bUDef_CanChangePrefs());
  config.set_bViewAllGroups(defaults.bUDef_CanViewAllGroups());
  record.set_config(config);
  CNoteClientList::Result result = s.storage->clients().AddNoteClient(record, false);
  // A full list gets its own code; any other failure gives kNsUserNotAdded.
  if (result == CNoteClientList::kClientOk) {
    *lpRetCode = kNsDone;
    return Saved(s, lpRetCode, kNsUserNotAdded) ? S_OK : E_FAIL;
  }
  *lpRetCode = result == CNoteClientList::kClientListFull ? kNsUserListFull : kNsUserNotAdded;
  return E_FAIL;
}

}  // namespace

platform::IClassFactory* NoteServerClassObject() {
  // A single factory object serves every object creation.
  static platform::ClassFactory<CNoteServer> factory;
  return &factory;
}

void CNoteServer::Attach(CServerStorage& storage, IServerNet& net) {
  // Waits for calls holding the shared lock, so no call sees a half-replaced pair.
  std::unique_lock lock(g_mu);
  g_server = {&storage, &net};
}

void CNoteServer::Detach() {
  std::unique_lock lock(g_mu);
  g_server = {};
}

namespace {

constexpr uint32_t kTakeoverPingWindowMs = 500;
constexpr std::chrono::milliseconds kTakeoverWaitMs{1500};

// Whether the login of user and machine at address still answers: a ping
// with a short window, and its alive answer, which the server takes only
// from that address.
bool StillAnswers(const Server& s, const std::string& user, const std::string& machine, uint32_t address) {
  // Taken before the ping is sent, so the wait is measured against the count of answers as it
  // stood before this ping.
  const uint32_t before = s.storage->clients().AliveAnswers(user, machine);
  PingDatagram ping;
  ping.set_window_ms(kTakeoverPingWindowMs);
  s.net->SendToClient(ping, address);
  return s.storage->clients().WaitForAliveAnswer(user, machine, before, kTakeoverWaitMs);
}

// An administrator login, slowed down after failures. False (with the code
// set) when it is refused.
bool CheckAdministrator(const std::string& user, const std::string& machine, uint32_t address, bool known,
                        const ClientRecord& record, const std::string& offered, uint32_t* lpRetCode) {
  const std::string from = platform::FormatIPv4(address);
  // The guard is asked before the record is looked at, so unknown users and users without rights
  // count and are slowed like wrong passwords.
  CLoginGuard::Admission admission = Guard().Admit(user, machine, address);
  // A refused login gets kNsWrongPassword, like a wrong guess. The hold is logged once, rounded up
  // to whole seconds: 1500 ms shows as 2 s.
  if (!admission.admitted) {
    if (admission.first_refusal)
      CServerLog::Write("[Login()] Administrator logins from %s refused for %u s after repeated failures.", from.c_str(),
                        (admission.held_for_ms + 999) / 1000);
    *lpRetCode = kNsWrongPassword;
    return false;
  }
  // The wait happens in this call before the password is compared, so no number of parallel calls
  // checks one user's logins faster than the guard's spacing.
  if (admission.wait_ms) platform::Sleep(admission.wait_ms);
  *lpRetCode = !known                             ? kNsUnknownUser
               : !record.config().bAdminPriv()    ? kNsNotAdministrator
               : !ComparePasswords(record.password(), offered) ? kNsWrongPassword
                                                               : kNsDone;
  // Only a login that passes all three checks clears the guard's counts; every other outcome
  // counts as a failure and is logged.
  if (*lpRetCode == kNsDone) {
    Guard().Succeeded(user, machine, address);
    return true;
  }
  Guard().Failed(user, machine, address);
  CServerLog::Write("[Login()] Failed administrator login of user %s on machine %s from %s.", user.c_str(),
                    machine.c_str(), from.c_str());
  return false;
}

}  // namespace

HRESULT CNoteServer::Login(const ClientMachine* pClientMach, int32_t bAdminConsole, ClientConfig* pClientCfg,
                           uint32_t* lpRetCode, uint32_t* lpSecureID) {
  // A failed login leaves 0 as its session identifier.
  if (!pClientMach || !pClientCfg || !lpRetCode || !lpSecureID) return E_POINTER;
  *lpSecureID = 0;
  return WithServer([&](Server& s) {
    CNoteClientList& clients = s.storage->clients();
    const std::string user = pClientMach->szUserName(), machine = pClientMach->szMachineName();
    // A remote login's address is the one it connects from, never what it
    // wrote: nobody takes another machine's deliveries by naming it.
    const uint32_t caller = platform::CallerAddress();
    // An in-process call (caller 0) uses the address written in the request instead.
    const uint32_t address = caller ? caller : pClientMach->dwMachIPAddr();
    ClientRecord record;
    const bool known = clients.FindNoteClient(user, machine, &record) == CNoteClientList::kClientOk;
    if (bAdminConsole) {
      // The guard gets caller, not address, so an in-process administrator login is counted by
      // user only.
      if (!CheckAdministrator(user, machine, caller, known, record, pClientMach->szPassword(), lpRetCode))
        return E_FAIL;
    } else if (!known) {
      // An unknown user is added here only when kUserAutoAdd allows it, and always without
      // administrator rights. The record is then read back for the version and configuration steps
      // below.
      if (!CServerConfig::ReadFlag(server_value::kUserAutoAdd, true)) {
        *lpRetCode = kNsUnknownUser;
        return E_FAIL;
      }
      ClientMachine added = *pClientMach;
      added.set_AdminPriv(0);
      if (FAILED(AddClient(s, added, lpRetCode))) return E_FAIL;
      clients.FindNoteClient(user, machine, &record);
    }
    uint32_t old_address = 0;
    // A login from a new address displaces the old one only if the old address fails to answer a
    // ping; logging in again from the same address skips the ping.
    if (clients.GetLoginAddress(user, machine, &old_address) && old_address != address &&
        StillAnswers(s, user, machine, old_address)) {
      CServerLog::Write("[Login()] Refused login of user %s on machine %s from %s, logged in from %s which still answers.",
                        user.c_str(), machine.c_str(), platform::FormatIPv4(address).c_str(),
                        platform::FormatIPv4(old_address).c_str());
      *lpRetCode = kNsAlreadyLoggedIn;
      return E_FAIL;
    }
    // Never zero, so it cannot equal the 0 that a failed login leaves in *lpSecureID.
    const uint32_t session = platform::RandomNonZero32();
    *lpRetCode = clients.LogIn(user, machine, address, pClientMach->wClientUDPPort(), {session, bAdminConsole != 0})
                     ? kNsDone
                     : kNsAlreadyLoggedIn;
    // The stored versions are updated only when they differ, ignoring case; a failed update is
    // logged and the login goes on.
    if (!platform::AnsiEqualNoCase(record.client_version(), pClientMach->szQuilletVers()) ||
        !platform::AnsiEqualNoCase(record.engine_version(), pClientMach->szQuillcoreVers())) {
      record.set_client_version(pClientMach->szQuilletVers());
      record.set_engine_version(pClientMach->szQuillcoreVers());
      if (clients.UpdateNoteClient(user, machine, record) != CNoteClientList::kClientOk)
        CServerLog::Write("[Login()] Failed to update version information for user %s on machine %s.", user.c_str(),
                          machine.c_str());
    }
    *lpSecureID = session;
    clients.SetLastLogin(user, machine, static_cast<int32_t>(std::time(nullptr)));
    CServerLog::WriteVerbose("[Login()] User %s on machine %s logged in.", user.c_str(), machine.c_str());
    *pClientCfg = record.config();
    ProbeDatagram probe;
    probe.set_address(address);
    s.net->SendToGroup(probe);
    return S_OK;
  });
}

HRESULT CNoteServer::LogOut(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) {
  if (!pClientMach || !lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    if (RefuseUnlessSelfOrAdministrator(s, *pClientMach, dwSecureID, lpRetCode)) return E_FAIL;
    s.storage->clients().LogOut(pClientMach->szUserName(), pClientMach->szMachineName());
    return S_OK;
  });
}

HRESULT CNoteServer::CheckForNotes(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) {
  if (!pClientMach || !lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    // After the session check the answer is always kNsCheckForNotes.
    if (RefuseUnlessSelfOrAdministrator(s, *pClientMach, dwSecureID, lpRetCode)) return E_FAIL;
    *lpRetCode = kNsCheckForNotes;
    return S_OK;
  });
}

HRESULT CNoteServer::AddGroup(const ClientMachine*, uint32_t dwSecureID, const TeamquillName* pGroupName,
                              uint32_t* lpRetCode) {
  // The code is preset, so a detached server or a bad group name answers kNsGroupRequestRefused;
  // an administrator refusal replaces it.
  if (!lpRetCode) return E_POINTER;
  *lpRetCode = kNsGroupRequestRefused;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    // A null or empty name gives E_FAIL, not E_POINTER, and is checked only after the session.
    if (!pGroupName || pGroupName->szNoteGroupName().empty()) return E_FAIL;
    *lpRetCode = static_cast<uint32_t>(s.storage->groups().AddGroup(pGroupName->szNoteGroupName()));
    // A commit is requested whatever the store answered. When it fails the code becomes
    // kNsGroupRequestRefused, and Result then gives E_FAIL.
    Saved(s, lpRetCode, kNsGroupRequestRefused);
    return Result(*lpRetCode, kNsGroupAdded);
  });
}

HRESULT CNoteServer::DeleteGroup(const ClientMachine*, uint32_t dwSecureID, const TeamquillName* pDelGroup,
                                 uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  *lpRetCode = kNsGroupRequestRefused;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    if (!pDelGroup || pDelGroup->szNoteGroupName().empty()) return E_FAIL;
    const std::string group = pDelGroup->szNoteGroupName();
    const CGroupStore::Result result = s.storage->groups().DeleteGroup(group);
    *lpRetCode = static_cast<uint32_t>(result);
    // Every client's subscription to the group is removed only when the store really deleted it.
    if (result == CGroupStore::kGroupDeleted) s.storage->clients().RemoveGroupFromAll(group);
    Saved(s, lpRetCode, kNsGroupRequestRefused);
    return Result(*lpRetCode, kNsGroupDeleted);
  });
}

HRESULT CNoteServer::DeleteAllGroups(uint32_t dwSecureID, uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    // The store's code goes back as it is; the HRESULT follows only the commit.
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    *lpRetCode = static_cast<uint32_t>(s.storage->groups().DeleteAllGroups());
    s.storage->clients().ClearAllSubscriptions();
    return Saved(s, lpRetCode, kNsGroupRequestRefused) ? S_OK : E_FAIL;
  });
}

HRESULT CNoteServer::AddNoteClient(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) {
  if (!pClientMach || !lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    return AddClient(s, *pClientMach, lpRetCode);
  });
}

HRESULT CNoteServer::DeleteNoteClient(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) {
  if (!pClientMach || !lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    const std::string user = pClientMach->szUserName(), machine = pClientMach->szMachineName();
    uint32_t address = 0;
    // Login state is read before the delete, because the user's entry is gone afterwards.
    bool logged_in = s.storage->clients().GetLoginAddress(user, machine, &address);
    if (s.storage->clients().DeleteNoteClient(user, machine, &address) != CNoteClientList::kClientOk) {
      *lpRetCode = kNsUserNotDeleted;
      return E_FAIL;
    }
    *lpRetCode = kNsDone;
    const bool saved = Saved(s, lpRetCode, kNsUserNotDeleted);
    // A logged-in user is told its session is cleared whether or not the commit succeeded.
    if (logged_in) s.net->SendToClient(Datagram(kMsgSessionCleared), address);
    return saved ? S_OK : E_FAIL;
  });
}

HRESULT CNoteServer::DeleteAllClients(uint32_t dwSecureID, uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    s.storage->clients().DeleteAllNoteClients();
    *lpRetCode = kNsDone;
    return Saved(s, lpRetCode, kNsUserNotDeleted) ? S_OK : E_FAIL;
  });
}

HRESULT CNoteServer::SetClientCfg(const ClientMachine* pClientMach, uint32_t dwSecureID, const ClientConfig* pClinetCfg,
                                  uint32_t* lpRetCode) {
  if (!pClientMach || !pClinetCfg || !lpRetCode) return E_POINTER;
  return WithServer([&](Server& s) {
    SessionKind kind;
    // kind tells an administrator's session from the user's own, which decides how much of the
    // configuration may change.
    if (RefuseUnlessSelfOrAdministrator(s, *pClientMach, dwSecureID, lpRetCode, &kind)) return E_FAIL;
    const std::string user = pClientMach->szUserName(), machine = pClientMach->szMachineName();
    ClientRecord record;
    if (s.storage->clients().FindNoteClient(user, machine, &record) != CNoteClientList::kClientOk) {
      *lpRetCode = kNsUnknownUser;
      return E_FAIL;
    }
    // An administrator replaces the whole configuration. The password changes only when the new
    // configuration grants administrator rights and the request carries a non-empty password.
    if (kind == SessionKind::kAdministrator) {
      record.set_config(*pClinetCfg);
      if (pClinetCfg->bAdminPriv() && !pClientMach->szPassword().empty()) record.set_password(pClientMach->szPassword());
    } else {
      // Users change their own preferences, never their rights.
      ClientConfig stored = record.config();
      // A user whose CanChangePrefs is off is refused. Otherwise only the four display preferences
      // come from the request; rights and password stay as stored.
      if (!stored.CanChangePrefs()) {
        *lpRetCode = kNsNotAdministrator;
        return E_FAIL;
      }
      stored.set_BeepOnNewMsg(pClinetCfg->BeepOnNewMsg());
      stored.set_AlwaysOnTop(pClinetCfg->AlwaysOnTop());
      stored.set_StartInQuietMode(pClinetCfg->StartInQuietMode());
      stored.set_OnTopWithNewMsg(pClinetCfg->OnTopWithNewMsg());
      record.set_config(stored);
    }
    s.storage->clients().UpdateNoteClient(user, machine, record);
    *lpRetCode = kNsConfigDone;
    return Saved(s, lpRetCode, kNsUserNotAdded) ? S_OK : E_FAIL;
  });
}

HRESULT CNoteServer::GetClientCfg(const ClientMachine* pClientMach, uint32_t dwSecureID, ClientConfig** pClinetCfg,
                                  uint32_t* lpRetCode) {
  if (!pClientMach || !pClinetCfg || !lpRetCode) return E_POINTER;
  *pClinetCfg = nullptr;
  return WithServer([&](Server& s) {
    SessionKind kind;
    if (RefuseUnlessSelfOrAdministrator(s, *pClientMach, dwSecureID, lpRetCode, &kind)) return E_FAIL;
    ClientRecord record;
    if (s.storage->clients().FindNoteClient(pClientMach->szUserName(), pClientMach->szMachineName(), &record) !=
        CNoteClientList::kClientOk) {
      *lpRetCode = kNsUnknownUser;
      return E_FAIL;
    }
    ClientConfig* config = NewTaskRecord<ClientConfig>();
    if (!config) return E_OUTOFMEMORY;
    *config = record.config();
    // A user's own session never sees the stored password. For an administrator it is filled in
    // only when one is stored.
    if (kind != SessionKind::kAdministrator) config->set_szUserPassword("");
    else if (!record.password().empty()) config->set_szUserPassword(record.password());
    *pClinetCfg = config;
    *lpRetCode = kNsConfigDone;
    return S_OK;
  });
}

namespace {

HRESULT ChangeSubscription(const Server& s, const ClientMachine* m, const TeamquillName* g, uint32_t dwSecureID,
                           uint32_t* lpRetCode, bool subscribe) {
  // Pointers are checked inside WithServer, so with no server attached even null pointers get
  // E_FAIL.
  if (!m || !g || !lpRetCode) return E_POINTER;
  if (RefuseUnlessSelfOrAdministrator(s, *m, dwSecureID, lpRetCode)) return E_FAIL;
  const std::string user = m->szUserName(), machine = m->szMachineName(), group = g->szNoteGroupName();
  ClientRecord record;
  // The group is checked before the user, so a call naming neither answers kNsNoSuchGroup.
  if (!s.storage->groups().IsGroup(group)) {
    *lpRetCode = kNsNoSuchGroup;
  } else if (s.storage->clients().FindNoteClient(user, machine, &record) != CNoteClientList::kClientOk) {
    *lpRetCode = kNsUnknownUser;
  } else {
    CNoteClientList::Result result = subscribe ? s.storage->clients().Subscribe(user, machine, group)
                                               : s.storage->clients().Unsubscribe(user, machine, group);
    *lpRetCode = result == CNoteClientList::kClientOk ? kNsDone
                 : subscribe                          ? kNsSubscribeFailed
                                                      : kNsUnsubscribeFailed;
    // The logged-in client is told after any attempt, whether or not the change succeeded.
    SendToLoggedIn(s, user, machine, kMsgSubscriptionsChanged);
  }
  if (*lpRetCode != kNsDone) return E_FAIL;
  return Saved(s, lpRetCode, subscribe ? kNsSubscribeFailed : kNsUnsubscribeFailed) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT CNoteServer::UserGroupSubscribe(const ClientMachine* pClientMach, const TeamquillName* pGroupName,
                                        uint32_t dwSecureID, uint32_t* lpRetCode) {
  return WithServer([&](Server& s) { return ChangeSubscription(s, pClientMach, pGroupName, dwSecureID, lpRetCode, true); });
}

HRESULT CNoteServer::UserGroupUnSubscribe(const ClientMachine* pClientMach, const TeamquillName* pGroupName,
                                          uint32_t dwSecureID, uint32_t* lpRetCode) {
  return WithServer(
      [&](Server& s) { return ChangeSubscription(s, pClientMach, pGroupName, dwSecureID, lpRetCode, false); });
}

HRESULT CNoteServer::GetServerPrefs(GrpServerPrefs** pServerPrefs) {
  if (!pServerPrefs) return E_POINTER;
  *pServerPrefs = nullptr;
  // Needs an attached server but no session or caller check.
  return WithServer([&](Server&) {
    GrpServerPrefs* prefs = NewTaskRecord<GrpServerPrefs>();
    if (!prefs) return E_OUTOFMEMORY;
    *prefs = CServerConfig::ReadServerPrefs();
    *pServerPrefs = prefs;
    return S_OK;
  });
}

HRESULT CNoteServer::SetServerPrefs(const GrpServerPrefs* pNewServerPrefs) {
  if (!pNewServerPrefs) return E_POINTER;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministratorAtCaller(s, "SetServerPrefs")) return E_FAIL;
    // Preferences are written first, then the archive's limit takes the new maximum, and the
    // commit decides the HRESULT.
    CServerConfig::WriteServerPrefs(*pNewServerPrefs);
    s.storage->archive().SetMaxNotes(pNewServerPrefs->dwMaxNoteArch());
    return s.storage->RequestCommit(true) ? S_OK : E_FAIL;
  });
}

HRESULT CNoteServer::TestStub(platform::VARIANT*, platform::VARIANT* pArg2) {
  if (pArg2) platform::VariantInit(pArg2);
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministratorAtCaller(s, "TestStub")) return E_FAIL;
    // Archives 100 notes of 500 bytes of text, each in the same 20 groups.
    constexpr uint32_t kGroups = 20, kGroupSize = 30, kTextSize = 500;
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= kGroups; ++i) {
      char name[kGroupSize];
      // "TestGroup_" plus three digits is 13 characters, well inside the 30-byte buffer.
      std::snprintf(name, sizeof name, "TestGroup_%03u", i);
      names.push_back(name);
    }
    ArchiveBlock groups = ListBlock(names, kGroupSize);
    // 500 bytes of text without a terminator.
    ArchiveBlock text(kBlockHeadSize + kTextSize, 'A');
    // Puts the text length at offset 0 and zero at offset 4 of the head. The blanks are placed at
    // text offsets 5, 10, 12 and 50, past the head.
    platform::PutFixed32(text, 0, kTextSize);
    platform::PutFixed32(text, 4, 0);
    for (size_t blank : {5, 10, 12, 50}) text[kBlockHeadSize + blank] = ' ';
    // A failed archive is only logged verbosely; the method still returns S_OK.
    for (int i = 0; i < 100; ++i) {
      int32_t id;
      if (s.storage->archive().ArchiveNote(groups, {}, std::span<const uint8_t>(text), "Dummy_User", "Dummy_Mach",
                                           &id) != CNoteArchive::kArchiveOk)
        CServerLog::WriteVerbose("[TestStub()] Failed on archive of note");
    }
    return S_OK;
  });
}

HRESULT CNoteServer::DeleteNoteArchive(uint32_t dwSecureID, int32_t lNoteID, uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  *lpRetCode = kNsDone;
  return WithServer([&](Server& s) {
    // An archive failure returns E_FAIL with the preset kNsDone left in *lpRetCode.
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    return s.storage->archive().DeleteNote(lNoteID) == CNoteArchive::kArchiveOk ? S_OK : E_FAIL;
  });
}

HRESULT CNoteServer::GetNoteArchDetail(uint32_t dwSecureID, int32_t lNoteID, platform::VARIANT* pArchHdr,
                                       platform::VARIANT* pNoteHdr, platform::VARIANT* pGroupHdr,
                                       platform::VARIANT* pUserHrd, uint32_t* lpRetCode) {
  if (!pArchHdr || !pNoteHdr || !pGroupHdr || !pUserHrd || !lpRetCode) return E_POINTER;
  // All four are emptied first, so each failure path leaves initialised variants.
  for (platform::VARIANT* v : {pArchHdr, pNoteHdr, pGroupHdr, pUserHrd}) platform::VariantInit(v);
  *lpRetCode = kNsDone;
  return WithServer([&](Server& s) {
    if (RefuseUnlessAdministrator(s, dwSecureID, lpRetCode)) return E_FAIL;
    ArchiveDetails details;
    if (s.storage->archive().GetDetails(lNoteID, &details) != CNoteArchive::kArchiveOk) return E_FAIL;
    // Stops at the first failure; variants filled before it keep their contents.
    HRESULT hr = platform::MakeByteArrayVariant(details.header.bytes(), pArchHdr);
    if (SUCCEEDED(hr)) hr = platform::MakeByteArrayVariant(details.text, pNoteHdr);
    if (SUCCEEDED(hr)) hr = platform::MakeByteArrayVariant(details.groups, pGroupHdr);
    if (SUCCEEDED(hr)) hr = platform::MakeByteArrayVariant(details.users, pUserHrd);
    return hr;
  });
}

HRESULT CNoteServer::GetServerNetInfo(SrvInfo** pServerInfo, uint32_t* lpRetCode) {
  if (!pServerInfo || !lpRetCode) return E_POINTER;
  *pServerInfo = nullptr;
  return WithServer([&](Server&) {
    SrvInfo* info = NewTaskRecord<SrvInfo>();
    if (!info) return E_OUTOFMEMORY;
    ServerInfoRecord record;
    // Name and addresses come from the stored server information and the three ports are read one
    // by one; the hop count is a constant and lLastUpdated is always 0.
    CServerConfig::ReadServerInfo(&record);
    info->set_szSrvMachName(record.machine_name());
    info->set_szSrvIPAddr(record.address());
    info->set_szMCastAddr(record.mcast_address());
    info->set_SrvUdpPort(CServerConfig::ReadPort(server_value::kUDPortNum));
    info->set_SrvConPort(CServerConfig::ReadPort(server_value::kConnPortNum));
    info->set_SrvMCastPort(CServerConfig::ReadPort(server_value::kMCastPortNum));
    info->set_MCastHops(kDefaultMCastHops);
    info->set_lLastUpdated(0);
    *pServerInfo = info;
    *lpRetCode = kNsDone;
    return S_OK;
  });
}
