// Quilladmin: the administrator's operations, made with the bound Note's
// server, session and identity.
#include "engine/quilladmin.h"

#include <cstring>

#include "engine/quillcore_log.h"
#include "engine/server_calls.h"
#include "platform/com/task_memory.h"
#include "platform/text/codepage.h"

using platform::BSTR;
using platform::E_FAIL;
using platform::E_POINTER;
using platform::FAILED;
using platform::HRESULT;
using platform::S_OK;
using platform::SUCCEEDED;
using platform::VARIANT;

namespace {

// Turns the caller's wide strings into the ANSI code page and keeps only a prefix of each (40 for
// the machine, 50 for the user) as AnsiPrefix gives it; the address, password and machine type
// stay unset for the caller to add.
ClientMachine Who(BSTR machine, BSTR user) {
  ClientMachine who;
  who.set_szMachineName(platform::AnsiPrefix(platform::BstrToAnsi(machine), 40));
  who.set_szUserName(platform::AnsiPrefix(platform::BstrToAnsi(user), 50));
  return who;
}

// Same conversion for a group name, which keeps at most a 50-wide prefix.
TeamquillName GroupName(BSTR group) {
  TeamquillName name;
  name.set_szNoteGroupName(platform::AnsiPrefix(platform::BstrToAnsi(group), 50));
  return name;
}

// The first `size` bytes of a caller's array; false when it holds fewer.
bool ReadArray(const VARIANT* array, size_t size, std::vector<uint8_t>* bytes) {
  // A longer array still passes and *bytes then holds every byte it had, not only the first
  // `size`; a null VARIANT or one that is not readable as bytes fails.
  return array && SUCCEEDED(platform::ReadByteArrayVariant(*array, bytes)) && bytes->size() >= size;
}

// Copies into the caller's array in place; false when it holds fewer bytes.
bool WriteArray(VARIANT* array, std::span<const uint8_t> bytes) {
  // Only a byte SAFEARRAY is accepted, and only its first bound is checked; a larger array keeps
  // its tail, e.g. 60 bytes copied into a 100-element array leave elements 60 to 99 as they were.
  if (!array || array->vt != (platform::VT_ARRAY | platform::VT_UI1) || !array->parray ||
      array->parray->rgsabound[0].cElements < bytes.size())
    return false;
  void* data = nullptr;
  // The access/unaccess pair brackets the copy so the array data is locked while memcpy writes
  // into it.
  if (FAILED(platform::SafeArrayAccessData(array->parray, &data))) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  platform::SafeArrayUnaccessData(array->parray);
  return true;
}

}  // namespace

// Must come before every other operation, since Call, List and the server-preference methods
// answer E_FAIL while m_pNote is null; a null Note leaves any earlier binding as it was, and a
// second call rebinds the object.
HRESULT CQuilladmin::InitAdmin(INote* pNoteObj) {
  if (!pNoteObj) return E_FAIL;
  m_pNote = pNoteObj;
  platform::Bstr host, machine, user;
  uint32_t address = 0;
  // Fills the host, the session identifier and the network object in one call; the session can be
  // replaced later by a renewal.
  pNoteObj->GetConnectionInfo(host.Receive(), &m_dwSecureID, &m_pNet);
  m_ServerHost = host.ansi();
  pNoteObj->GetMachineInfo(machine.Receive(), user.Receive(), &address);
  m_ClientMach = Who(machine.get(), user.get());
  // The address is set after Who because Who returns a fresh record without one.
  m_ClientMach.set_dwMachIPAddr(address);
  return S_OK;
}

// Only an exact S_OK counts as renewed, so other success codes from ReLogin are treated as
// failure; on success ReLogin has written the new session into *session.
bool CQuilladmin::Renew(uint32_t* session) { return m_pNote && m_pNote->ReLogin(session) == S_OK; }

// Each call gets a fresh server object and tries at most twice: once with the current session and,
// if the server's code says the session was refused and renewal works, once more on the same
// object with the renewed m_dwSecureID.
HRESULT CQuilladmin::Call(const std::function<HRESULT(INoteServer*, uint32_t, uint32_t*)>& call, uint32_t* code,
                          bool renew) {
  if (!m_pNote || !code) return E_FAIL;
  platform::ComPtr<INoteServer> server = ServerObjectOn(m_ServerHost, m_ClientMach.dwMachIPAddr());
  if (!server) return E_FAIL;
  HRESULT hr = call(server.Get(), m_dwSecureID, code);
  // The retry test reads *code as the first call left it; when renewal fails, the first call's
  // HRESULT and code are what the caller gets.
  if (renew && *code == kNsWrongSession && Renew(&m_dwSecureID)) hr = call(server.Get(), m_dwSecureID, code);
  return hr;
}

// Zeroes count and status before anything can fail, so every E_FAIL path leaves them at 0 unless
// the request reports a status.
HRESULT CQuilladmin::List(uint8_t code, VARIANT* list, uint32_t* count, uint32_t* status) {
  if (!list || !count || !status) return E_POINTER;
  *count = *status = 0;
  if (!m_pNote) return E_FAIL;
  RequestParams params{m_ClientMach.szMachineName(), m_ClientMach.szUserName(), m_dwSecureID, code, "", "", ""};
  std::unique_ptr<CLConnProto> request;
  bool ok = RunConnectionRequest(
      m_pNet, params, {}, [this](uint32_t* session) { return Renew(session) && (m_dwSecureID = *session, true); },
      &request);
  uint32_t entry_size = 0;
  std::span<const uint8_t> entries;
  // ListResult is only asked when the request ran, because the || stops at !ok; on success *status
  // stays 0.
  if (!ok || !request->ListResult(count, &entry_size, &entries)) {
    *count = 0;
    if (request) *status = request->status();
    return E_FAIL;
  }
  // Only the entries' bytes go to the caller; the number of entries travels separately in *count.
  return platform::MakeByteArrayVariant(entries, list);
}

HRESULT CQuilladmin::AddNoteClient(BSTR MachName, BSTR UserName, BSTR Password, uint32_t dwMachType,
                                   uint32_t* lpRetCode) {
  ClientMachine who = Who(MachName, UserName);
  if (Password) who.set_szPassword(platform::BstrToAnsi(Password));
  who.set_dwMachType(dwMachType);
  // Passes false, so a refused session is reported through lpRetCode instead of triggering a
  // renewal and a second add.
  return Call([&](INoteServer* s, uint32_t id, uint32_t* code) { return s->AddNoteClient(&who, id, code); },
              lpRetCode, false);
}

HRESULT CQuilladmin::DeleteAllClients(uint32_t* lpRetCode) {
  return Call([](INoteServer* s, uint32_t id, uint32_t* code) { return s->DeleteAllClients(id, code); }, lpRetCode);
}

HRESULT CQuilladmin::DeleteNoteClient(BSTR bsMachName, BSTR bsUserName, uint32_t* lpRetCode) {
  ClientMachine who = Who(bsMachName, bsUserName);
  return Call([&](INoteServer* s, uint32_t id, uint32_t* code) { return s->DeleteNoteClient(&who, id, code); },
              lpRetCode);
}

HRESULT CQuilladmin::AddGroup(BSTR bsGroup, uint32_t* lpRetCode) {
  TeamquillName name = GroupName(bsGroup);
  // The admin's own machine record goes with the group name here, while the client calls send the
  // target machine instead.
  return Call([&](INoteServer* s, uint32_t id, uint32_t* code) { return s->AddGroup(&m_ClientMach, id, &name, code); },
              lpRetCode);
}

HRESULT CQuilladmin::DeleteGroup(BSTR bsDelGroup, uint32_t* lpRetCode) {
  TeamquillName name = GroupName(bsDelGroup);
  return Call(
      [&](INoteServer* s, uint32_t id, uint32_t* code) { return s->DeleteGroup(&m_ClientMach, id, &name, code); },
      lpRetCode);
}

HRESULT CQuilladmin::DeleteAllGroups(uint32_t* lpRetCode) {
  return Call([](INoteServer* s, uint32_t id, uint32_t* code) { return s->DeleteAllGroups(id, code); }, lpRetCode);
}

HRESULT CQuilladmin::GetAllNoteClients(VARIANT* pClientList, uint32_t* lpNumClients, uint32_t* lpRetCode) {
  return List(kReqAllUsers, pClientList, lpNumClients, lpRetCode);
}

// The user name comes first among the arguments but second in Who; the configuration must hold at
// least ClientConfig::kSize bytes or E_FAIL comes back before any server call.
HRESULT CQuilladmin::SetClientPrefs(BSTR bsUserName, BSTR bsMachName, VARIANT* pNewConfig, uint32_t* pdwRetCode) {
  std::vector<uint8_t> bytes;
  if (!ReadArray(pNewConfig, ClientConfig::kSize, &bytes)) return E_FAIL;
  ClientMachine who = Who(bsMachName, bsUserName);
  ClientConfig config;
  config.Assign(bytes);
  // The target's password is taken from the configuration only when that configuration grants
  // admin privilege.
  if (config.bAdminPriv()) who.set_szPassword(config.szUserPassword());
  return Call([&](INoteServer* s, uint32_t id, uint32_t* code) { return s->SetClientCfg(&who, id, &config, code); },
              pdwRetCode);
}

HRESULT CQuilladmin::GetClientPrefs(BSTR bsUserName, BSTR bsMachName, VARIANT* pCurrentPrefs, uint32_t* pdwRetCode) {
  ClientMachine who = Who(bsMachName, bsUserName);
  ClientConfig* result = nullptr;
  // The lambda can run twice, so it frees the block a first attempt returned before asking again;
  // freeing null is a no-op in COM task memory.
  HRESULT hr = Call(
      [&](INoteServer* s, uint32_t id, uint32_t* code) {
        platform::CoTaskMemFree(result);
        result = nullptr;
        return s->GetClientCfg(&who, id, &result, code);
      },
      pdwRetCode);
  // A server success still becomes E_FAIL when the caller's array is missing or smaller than the
  // returned configuration.
  if (hr == S_OK && result && !WriteArray(pCurrentPrefs, result->bytes())) hr = E_FAIL;
  platform::CoTaskMemFree(result);
  return hr;
}

// Needs no session and has no renewal: it talks to the server object directly, outside Call.
HRESULT CQuilladmin::GetGrpServerPrefs(VARIANT* pSrvPrefs) {
  if (!m_pNote) return E_FAIL;
  platform::ComPtr<INoteServer> server = ServerObjectOn(m_ServerHost, m_ClientMach.dwMachIPAddr());
  if (!server) return E_FAIL;
  GrpServerPrefs* result = nullptr;
  HRESULT hr = server->GetServerPrefs(&result);
  if (hr == S_OK && result) {
    std::vector<uint8_t> current;
    // The caller's array must hold exactly GrpServerPrefs::kSize bytes, stricter than WriteArray
    // alone, so an array one byte longer is refused and logged; when the server answers S_OK with
    // no block, S_OK returns and the array is left as it was.
    if (!pSrvPrefs || FAILED(platform::ReadByteArrayVariant(*pSrvPrefs, &current)) ||
        current.size() != GrpServerPrefs::kSize || !WriteArray(pSrvPrefs, result->bytes())) {
      QUILLCORE_LOG(CEngineLog::kNormal, "Buffer size for server preferences incorrect.");
      hr = E_FAIL;
    }
  }
  platform::CoTaskMemFree(result);
  return hr;
}

HRESULT CQuilladmin::SetGrpServerPrefs(VARIANT* pSrvPrefs) {
  std::vector<uint8_t> bytes;
  // At least GrpServerPrefs::kSize bytes are needed, and a longer array is accepted; the server's
  // HRESULT is returned unchanged.
  if (!m_pNote || !ReadArray(pSrvPrefs, GrpServerPrefs::kSize, &bytes)) return E_FAIL;
  platform::ComPtr<INoteServer> server = ServerObjectOn(m_ServerHost, m_ClientMach.dwMachIPAddr());
  if (!server) return E_FAIL;
  GrpServerPrefs prefs;
  prefs.Assign(bytes);
  return server->SetServerPrefs(&prefs);
}

// The summary parameters are ignored: the archive list is requested with no filter from the
// caller.
HRESULT CQuilladmin::GetNoteArchiveSum(VARIANT*, VARIANT* pNoteArch, uint32_t* lpNumNotes, uint32_t* lpRetCode) {
  return List(kReqNoteArchive, pNoteArch, lpNumNotes, lpRetCode);
}

HRESULT CQuilladmin::GetNoteDetail(int32_t lNodeID, VARIANT* pArchInfo, VARIANT* pNoteInfo, VARIANT* pGroupInfo,
                                   VARIANT* pUserInfo, uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  *lpRetCode = 0;
  return Call(
      [&](INoteServer* s, uint32_t id, uint32_t* code) {
        // The four VARIANTs go to the server as the caller gave them; nothing here checks or fills
        // them.
        return s->GetNoteArchDetail(id, lNodeID, pArchInfo, pNoteInfo, pGroupInfo, pUserInfo, code);
      },
      lpRetCode);
}

HRESULT CQuilladmin::DeleteNoteArch(int32_t lNoteID, uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  *lpRetCode = 0;
  return Call([&](INoteServer* s, uint32_t id, uint32_t* code) { return s->DeleteNoteArchive(id, lNoteID, code); },
              lpRetCode);
}
