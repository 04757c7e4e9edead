// Note: requests to the server after login: posting, the lists, group
// subscriptions and the user's own preferences.
#include "engine/cl_conn_proto.h"
#include "engine/note.h"
#include "engine/server_calls.h"
#include "engine/quillcore_log.h"
#include "platform/text/codepage.h"
#include "shared/records/note_record.h"

using platform::BSTR;
using platform::E_FAIL;
using platform::E_POINTER;
using platform::FAILED;
using platform::HRESULT;
using platform::S_OK;
using platform::SUCCEEDED;
using platform::VARIANT;

bool CNote::Request(std::unique_ptr<CLConnProto>* request, uint8_t code, std::span<const uint8_t> extra,
                    const std::string& user, const std::string& machine, const std::string& group) {
  // The request carries this client's own machine, user and session id. The target machine and
  // user are cut by AnsiPrefix to 39 and 49.
  RequestParams params{m_ClientMach.szMachineName(), m_ClientMach.szUserName(), m_dwSecureID, code,
                       platform::AnsiPrefix(machine, 39), platform::AnsiPrefix(user, 49), group};
  // The callback lets the request log in again: it reports success only when ReLogin returns S_OK.
  // The request object is handed back through request, so callers can read its status even after a
  // failure.
  return RunConnectionRequest(
      m_pNet.Get(), params, extra, [this](uint32_t* session) { return ReLogin(session) == S_OK; }, request);
}

HRESULT CNote::CallServer(const std::function<HRESULT(INoteServer*, uint32_t, uint32_t*)>& call, uint32_t* code) {
  // When there is no server object, E_FAIL is returned and *code is left as it was.
  platform::ComPtr<INoteServer> server = ServerObject();
  if (!server) return E_FAIL;
  HRESULT hr = call(server.Get(), m_dwSecureID, code);
  uint32_t renewed = 0;
  // The call is retried at most once, and only when the status is kNsWrongSession and a new login
  // succeeds. The retry uses the renewed id, and its result replaces the first. *code is read
  // here, so it must not be null.
  if (*code == kNsWrongSession && ReLogin(&renewed) == S_OK) hr = call(server.Get(), renewed, code);
  return hr;
}

HRESULT CNote::ListRequest(uint8_t code, const std::string& user, const std::string& machine, const std::string& group,
                           uint32_t* count, uint32_t* entry_size, VARIANT* list, uint32_t* status) {
  std::unique_ptr<CLConnProto> request;
  // A missing network object counts as a failed request.
  bool ok = m_pNet && Request(&request, code, {}, user, machine, group);
  // The status is copied whenever a request object exists, failed or not.
  if (status && request) *status = request->status();
  std::span<const uint8_t> entries;
  // On failure the count is zeroed. On success the entries are copied into list.
  if (!ok || !request->ListResult(count, entry_size, &entries)) {
    *count = 0;
    return E_FAIL;
  }
  return platform::MakeByteArrayVariant(entries, list);
}

HRESULT CNote::BroadcastNote(VARIANT* pNote, VARIANT* pDestGroups, int32_t lGroupNum, int32_t, uint32_t* lpRetCode) {
  if (!lpRetCode) return E_POINTER;
  *lpRetCode = 0;
  std::vector<uint8_t> record_bytes, addresses;
  if (pNote) platform::ReadByteArrayVariant(*pNote, &record_bytes);
  if (pDestGroups) platform::ReadByteArrayVariant(*pDestGroups, &addresses);
  // The addresses announced must be there: a short list is refused, never
  // read past.
  uint64_t address_bytes = static_cast<uint64_t>(lGroupNum < 0 ? 0 : lGroupNum) * AddressEntry::kSize;
  if (record_bytes.size() != NoteRecord::kSize || lGroupNum < 0 || addresses.size() < address_bytes || !m_pNet) {
    QUILLCORE_LOG(CEngineLog::kNormal, "ERROR: Error when sending note message.");
    return E_FAIL;
  }
  NoteRecord record;
  record.Assign(record_bytes);
  // The datagram is built afresh. Only the record's group and text are carried; time, machine and
  // user come from the clock and this client.
  NoteDatagram note;
  note.set_time(static_cast<uint32_t>(std::time(nullptr)));
  note.set_machine(m_ClientMach.szMachineName());
  note.set_user(m_ClientMach.szUserName());
  note.set_group(record.group());
  note.set_text(record.text());

  PostAddressHead head;
  head.set_count(static_cast<uint32_t>(lGroupNum));
  head.set_entry_size(AddressEntry::kSize);
  // extra is laid out as the note datagram, then the address head, then exactly the announced
  // entries; any bytes past them are not sent.
  std::vector<uint8_t> extra(note.bytes().begin(), note.bytes().end());
  extra.insert(extra.end(), head.bytes().begin(), head.bytes().end());
  extra.insert(extra.end(), addresses.begin(), addresses.begin() + static_cast<long>(address_bytes));

  std::unique_ptr<CLConnProto> request;
  bool posted = Request(&request, kReqPostNote, extra);
  // The post's status reaches the caller even when the post failed.
  if (request) *lpRetCode = request->status();
  return posted ? S_OK : E_FAIL;
}

HRESULT CNote::GetAllGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen, VARIANT* pGroupList) {
  if (!lpNumGroups || !lpGroupNameLen || !pGroupList) return E_POINTER;
  *lpNumGroups = *lpGroupNameLen = 0;
  return ListRequest(kReqAllGroups, "", "", "", lpNumGroups, lpGroupNameLen, pGroupList, nullptr);
}

HRESULT CNote::GetSubscribedGroups(BSTR bsUserName, BSTR bsMachName, uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                   VARIANT* pGroupList) {
  if (!lpNumGroups || !lpGroupNameLen || !pGroupList) return E_POINTER;
  *lpNumGroups = *lpGroupNameLen = 0;
  // The names are passed whole here, with no prefix cut.
  return ListRequest(kReqSubscribedGroups, platform::BstrToAnsi(bsUserName), platform::BstrToAnsi(bsMachName), "",
                     lpNumGroups, lpGroupNameLen, pGroupList, nullptr);
}

HRESULT CNote::GetMySubscribedGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen, VARIANT* pGroupList) {
  if (!lpNumGroups || !lpGroupNameLen || !pGroupList) return E_POINTER;
  // This asks about this client's own user and machine.
  platform::Bstr user(m_ClientMach.szUserName()), machine(m_ClientMach.szMachineName());
  platform::Variant list;
  HRESULT hr = GetSubscribedGroups(user.get(), machine.get(), lpNumGroups, lpGroupNameLen, list.get());
  // A reload that fails keeps the groups last loaded: emptied, the list
  // would drop every group note until a later reload succeeded.
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> entries;
  platform::ReadByteArrayVariant(list.value(), &entries);
  // m_Groups is rebuilt from the same entries the caller receives, so the note filter matches what
  // the client shows.
  m_Groups.Rebuild(*lpNumGroups, *lpGroupNameLen, entries);
  *pGroupList = list.Detach();  // the caller owns the array
  return hr;
}

HRESULT CNote::GetActiveUsers(VARIANT* pUserList, uint32_t* lpNumUsers, uint32_t* lpRetCode) {
  if (!pUserList || !lpNumUsers || !lpRetCode) return E_POINTER;
  *lpNumUsers = *lpRetCode = 0;
  uint32_t entry_size = 0;
  HRESULT hr = ListRequest(kReqActiveUsers, "", "", "", lpNumUsers, &entry_size, pUserList, lpRetCode);
  // A success always reports code 0. A failure keeps the request's status, if any.
  if (SUCCEEDED(hr)) *lpRetCode = 0;
  return hr;
}

HRESULT CNote::GetGroupUsers(BSTR bsGroupName, VARIANT* pUserList, uint32_t* lpNumUsers, uint32_t* lpRetCode) {
  if (!pUserList || !lpNumUsers || !lpRetCode) return E_POINTER;
  *lpNumUsers = *lpRetCode = 0;
  uint32_t entry_size = 0;
  // The group name is cut to 50 before it is sent.
  HRESULT hr = ListRequest(kReqGroupUsers, "", "", platform::AnsiPrefix(platform::BstrToAnsi(bsGroupName), 50), lpNumUsers, &entry_size,
                           pUserList, lpRetCode);
  if (SUCCEEDED(hr)) *lpRetCode = 0;
  return hr;
}

HRESULT CNote::ChangeSubscription(BSTR user, BSTR machine, BSTR group, bool subscribe, uint32_t* code) {
  if (!code) return E_POINTER;
  ClientMachine who;
  // The user is cut to 50 and the machine to 40. The group name is passed whole.
  who.set_szUserName(platform::AnsiPrefix(platform::BstrToAnsi(user), 50));
  who.set_szMachineName(platform::AnsiPrefix(platform::BstrToAnsi(machine), 40));
  TeamquillName name;
  name.set_szNoteGroupName(platform::BstrToAnsi(group));
  // Both directions go through one lambda, so the re-login retry in CallServer covers subscribe
  // and unsubscribe alike. who and name are captured by reference and stay alive across both
  // calls.
  return CallServer(
      [&](INoteServer* server, uint32_t session, uint32_t* result) {
        return subscribe ? server->UserGroupSubscribe(&who, &name, session, result)
                         : server->UserGroupUnSubscribe(&who, &name, session, result);
      },
      code);
}

HRESULT CNote::GroupUserSubscribe(BSTR bsUser, BSTR bsMach, BSTR bsGroup, uint32_t* lpRetCode) {
  // This acts for a named user and machine, while GroupSubscribe acts for this client itself.
  return ChangeSubscription(bsUser, bsMach, bsGroup, true, lpRetCode);
}

HRESULT CNote::GroupUserUnSubscribe(BSTR bsUser, BSTR bsMach, BSTR bsGroup, uint32_t* lpRetCode) {
  return ChangeSubscription(bsUser, bsMach, bsGroup, false, lpRetCode);
}

HRESULT CNote::GroupSubscribe(BSTR bsGroupName, uint32_t* lpRetCode) {
  platform::Bstr user(m_ClientMach.szUserName()), machine(m_ClientMach.szMachineName());
  return ChangeSubscription(user.get(), machine.get(), bsGroupName, true, lpRetCode);
}

HRESULT CNote::GroupUnSubscribe(BSTR bsGroupName, uint32_t* lpRetCode) {
  platform::Bstr user(m_ClientMach.szUserName()), machine(m_ClientMach.szMachineName());
  return ChangeSubscription(user.get(), machine.get(), bsGroupName, false, lpRetCode);
}

HRESULT CNote::GetMyPrefSettings(int32_t* pBeepOnNew, int32_t* pAlwaysOnTop, int32_t* pStartQuiet, int32_t* pOnTopNewMsg,
                                 int32_t* pCanChangePrefs, int32_t* pViewAllGroups, uint32_t* pdwRetCode) {
  if (!pBeepOnNew || !pAlwaysOnTop || !pStartQuiet || !pOnTopNewMsg || !pCanChangePrefs || !pViewAllGroups ||
      !pdwRetCode)
    return E_POINTER;
  *pBeepOnNew = static_cast<int32_t>(m_ClientCfg.BeepOnNewMsg());
  *pAlwaysOnTop = static_cast<int32_t>(m_ClientCfg.AlwaysOnTop());
  *pStartQuiet = static_cast<int32_t>(m_ClientCfg.StartInQuietMode());
  *pOnTopNewMsg = static_cast<int32_t>(m_ClientCfg.OnTopWithNewMsg());
  *pCanChangePrefs = static_cast<int32_t>(m_ClientCfg.CanChangePrefs());
  *pViewAllGroups = static_cast<int32_t>(m_ClientCfg.bViewAllGroups());
  *pdwRetCode = 0;
  return S_OK;
}

HRESULT CNote::SetMyPrefSettings(int32_t bBeepOnNew, int32_t bAlwaysOnTop, int32_t bStartQuiet, int32_t bOnTopNewMsg,
                                 int32_t bCanChangePrefs, uint32_t* pdwRetCode) {
  // The local settings change before the server is reached. A missing server or a failed call
  // still leaves the new values, and GetMyPrefSettings returns them. The view-all-groups setting
  // is not touched here.
  m_ClientCfg.set_BeepOnNewMsg(static_cast<uint32_t>(bBeepOnNew));
  m_ClientCfg.set_AlwaysOnTop(static_cast<uint32_t>(bAlwaysOnTop));
  m_ClientCfg.set_StartInQuietMode(static_cast<uint32_t>(bStartQuiet));
  m_ClientCfg.set_OnTopWithNewMsg(static_cast<uint32_t>(bOnTopNewMsg));
  m_ClientCfg.set_CanChangePrefs(static_cast<uint32_t>(bCanChangePrefs));
  platform::ComPtr<INoteServer> server = ServerObject();
  if (!server) return E_FAIL;
  uint32_t code = 0;
  HRESULT hr = server->SetClientCfg(&m_ClientMach, m_dwSecureID, &m_ClientCfg, &code);
  if (pdwRetCode) *pdwRetCode = code;  // the server's status
  return hr;
}

HRESULT CNote::GetMachineInfo(BSTR* pMachName, BSTR* pUserName, uint32_t* lpIPAddr) {
  if (!pMachName || !pUserName || !lpIPAddr) return E_POINTER;
  std::string machine = m_ClientMach.szMachineName(), user = m_ClientMach.szUserName();
  *pMachName = machine.empty() ? nullptr : platform::AnsiToBstr(machine);
  *pUserName = user.empty() ? nullptr : platform::AnsiToBstr(user);
  *lpIPAddr = m_ClientMach.dwMachIPAddr();
  return S_OK;
}

HRESULT CNote::TestFuncStubb(VARIANT*, VARIANT*) {
  platform::ComPtr<INoteServer> server = ServerObject();
  if (!server) return E_FAIL;
  // Both arguments are ignored; the server gets two 100-byte zero arrays.
  const std::vector<uint8_t> zeros(100, 0);
  platform::Variant a(zeros), b(zeros);
  return server->TestStub(a.get(), b.get());
}
