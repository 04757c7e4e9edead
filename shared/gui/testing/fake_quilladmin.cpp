/*
 * Answers IQuilladmin calls from CFakeQuilladmin's fields and logs each call with its key
 * arguments. List calls join records end to end into a new byte array. Calls that read preferences
 * copy into the array the caller passed, and calls that set them store the bytes for a later get.
 * Client preferences are kept per "user/machine", so a SetClientPrefs followed by GetClientPrefs
 * for the same pair gives the stored bytes back.
 */
#include "shared/gui/testing/fake_quilladmin.h"

#include <algorithm>

#include "shared/records/archived_note.h"

using platform::E_FAIL;
using platform::HRESULT;
using platform::S_OK;

namespace {

// Builds the "user/machine" key used both in log entries and in prefs.
std::string Who(platform::BSTR user, platform::BSTR machine) {
  return platform::BstrToAnsi(user) + "/" + platform::BstrToAnsi(machine);
}

void Give(std::span<const uint8_t> bytes, platform::VARIANT* out) {
  platform::VariantClear(out);
  // An empty block leaves the variant cleared, with no array in it.
  if (!bytes.empty()) platform::MakeByteArrayVariant(bytes, out);
}

// Copies into the caller's array in place, as the engine does.
bool FillInPlace(platform::VARIANT* array, std::span<const uint8_t> bytes) {
  // The caller's array must be at least as long as the bytes. A 10-byte array given 6 bytes gets
  // its first 6 replaced and keeps its last 4, and is then rebuilt as a new variant.
  std::vector<uint8_t> current;
  if (!array || platform::FAILED(platform::ReadByteArrayVariant(*array, &current)) || current.size() < bytes.size())
    return false;
  std::copy(bytes.begin(), bytes.end(), current.begin());
  platform::VariantClear(array);
  platform::MakeByteArrayVariant(current, array);
  return true;
}

}  // namespace

HRESULT CFakeQuilladmin::AddNoteClient(platform::BSTR MachName, platform::BSTR UserName, platform::BSTR Password,
                                       uint32_t, uint32_t* lpRetCode) {
  calls.Add("AddNoteClient " + Who(UserName, MachName));
  // A null password is recorded as an empty string.
  added_password = Password ? platform::BstrToAnsi(Password) : "";
  *lpRetCode = add_user_ok ? 0 : 1;
  if (!add_user_ok) return E_FAIL;
  // The new user starts with last login 0, logged out, not admin and not multicast, and
  // GetAllNoteClients lists it. Repeated adds give repeated entries.
  users.push_back(User(platform::BstrToAnsi(UserName), platform::BstrToAnsi(MachName), 0, false, false, false));
  return S_OK;
}

HRESULT CFakeQuilladmin::InitAdmin(INote* pNoteObj) {
  calls.Add("InitAdmin");
  // The pointer is kept even when null; only a null note fails.
  bound_note = pNoteObj;
  return pNoteObj ? S_OK : E_FAIL;
}

HRESULT CFakeQuilladmin::DeleteNoteClient(platform::BSTR bsMachName, platform::BSTR bsUserName, uint32_t* lpRetCode) {
  calls.Add("DeleteNoteClient " + Who(bsUserName, bsMachName));
  *lpRetCode = 0;
  // users is not changed, so a later GetAllNoteClients still lists the user.
  return delete_ok ? S_OK : E_FAIL;
}

HRESULT CFakeQuilladmin::AddGroup(platform::BSTR bsGroup, uint32_t* lpRetCode) {
  calls.Add("AddGroup " + platform::BstrToAnsi(bsGroup));
  *lpRetCode = add_group_code;
  return add_group_ok ? S_OK : E_FAIL;
}

HRESULT CFakeQuilladmin::DeleteGroup(platform::BSTR bsDelGroup, uint32_t* lpRetCode) {
  calls.Add("DeleteGroup " + platform::BstrToAnsi(bsDelGroup));
  *lpRetCode = 11;
  return delete_ok ? S_OK : E_FAIL;
}

HRESULT CFakeQuilladmin::GetAllNoteClients(platform::VARIANT* pClientList, uint32_t* lpNumClients,
                                           uint32_t* lpRetCode) {
  // Runs before anything else, so a test can hold this call on the engine thread, for example
  // while it checks Busy.
  if (server_wait) server_wait();
  calls.Add("GetAllNoteClients");
  *lpRetCode = users_ok ? 100 : 200;
  *lpNumClients = 0;
  if (!users_ok) return E_FAIL;
  std::vector<uint8_t> bytes;
  for (const UserEntry& u : users) bytes.insert(bytes.end(), u.bytes().begin(), u.bytes().end());
  *lpNumClients = static_cast<uint32_t>(users.size());
  Give(bytes, pClientList);
  return S_OK;
}

HRESULT CFakeQuilladmin::SetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                        platform::VARIANT* pNewConfig, uint32_t* pdwRetCode) {
  std::string who = Who(bsUserName, bsMachName);
  calls.Add("SetClientPrefs " + who);
  *pdwRetCode = set_prefs_ok ? 200 : 0;
  std::vector<uint8_t> bytes;
  if (!set_prefs_ok || !pNewConfig || platform::FAILED(platform::ReadByteArrayVariant(*pNewConfig, &bytes)) ||
      bytes.size() < ClientConfig::kSize)
    return E_FAIL;
  prefs[who].Assign(bytes);
  return S_OK;
}

HRESULT CFakeQuilladmin::GetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                        platform::VARIANT* pCurrentPrefs, uint32_t* pdwRetCode) {
  std::string who = Who(bsUserName, bsMachName);
  calls.Add("GetClientPrefs " + who);
  *pdwRetCode = 0;
  auto found = prefs.find(who);
  // Fails with code 0 if nothing is stored for this pair or the caller's array is too short for
  // the stored bytes.
  if (!get_prefs_ok || found == prefs.end() || !FillInPlace(pCurrentPrefs, found->second.bytes())) return E_FAIL;
  *pdwRetCode = 200;
  return S_OK;
}

HRESULT CFakeQuilladmin::GetGrpServerPrefs(platform::VARIANT* pSrvPrefs) {
  calls.Add("GetGrpServerPrefs");
  // The caller's array must be at least as large as server_prefs, which is copied into its start.
  return FillInPlace(pSrvPrefs, server_prefs.bytes()) ? S_OK : E_FAIL;
}

HRESULT CFakeQuilladmin::SetGrpServerPrefs(platform::VARIANT* pSrvPrefs) {
  calls.Add("SetGrpServerPrefs");
  std::vector<uint8_t> bytes;
  if (!pSrvPrefs || platform::FAILED(platform::ReadByteArrayVariant(*pSrvPrefs, &bytes)) ||
      bytes.size() < GrpServerPrefs::kSize)
    return E_FAIL;
  server_prefs.Assign(bytes);
  // Lets a test see that a valid set reached this fake; a short or unreadable array leaves both
  // server_prefs and this flag unchanged.
  set_server_prefs_called = true;
  return S_OK;
}

// The first variant is not read; the summaries from archive are returned whatever it holds.
HRESULT CFakeQuilladmin::GetNoteArchiveSum(platform::VARIANT*, platform::VARIANT* pNoteArch, uint32_t* lpNumNotes,
                                           uint32_t* lpRetCode) {
  calls.Add("GetNoteArchiveSum");
  *lpRetCode = archive_ok ? 100 : 200;
  *lpNumNotes = 0;
  if (!archive_ok) return E_FAIL;
  std::vector<uint8_t> bytes;
  for (const ArchiveSummary& s : archive) bytes.insert(bytes.end(), s.bytes().begin(), s.bytes().end());
  *lpNumNotes = static_cast<uint32_t>(archive.size());
  Give(bytes, pNoteArch);
  return S_OK;
}

HRESULT CFakeQuilladmin::GetNoteDetail(int32_t lNodeID, platform::VARIANT* pArchInfo, platform::VARIANT* pNoteInfo,
                                       platform::VARIANT* pGroupInfo, platform::VARIANT* pUserInfo,
                                       uint32_t* lpRetCode) {
  calls.Add("GetNoteDetail " + std::to_string(lNodeID));
  auto found = details.find(lNodeID);
  *lpRetCode = found == details.end() ? 0 : 200;
  if (found == details.end()) return E_FAIL;
  Give(found->second.header, pArchInfo);
  Give(found->second.text, pNoteInfo);
  Give(found->second.groups, pGroupInfo);
  // Each block goes to its own output, so an empty block leaves its output cleared.
  Give(found->second.users, pUserInfo);
  return S_OK;
}

HRESULT CFakeQuilladmin::DeleteNoteArch(int32_t lNoteID, uint32_t* lpRetCode) {
  calls.Add("DeleteNoteArch " + std::to_string(lNoteID));
  *lpRetCode = 0;
  return delete_ok ? S_OK : E_FAIL;
}

UserEntry CFakeQuilladmin::User(const std::string& user, const std::string& machine, int32_t last_login,
                                bool logged_in, bool admin, bool multicast) {
  UserEntry entry;
  entry.set_user(user);
  entry.set_machine(machine);
  entry.set_client_version("1.5.0");
  entry.set_last_login(last_login);
  entry.set_logged_in(logged_in);
  entry.set_admin(admin);
  entry.set_multicast(multicast);
  return entry;
}

CFakeQuilladmin::Detail CFakeQuilladmin::NoteDetail(int32_t id, const std::string& sender, int32_t time,
                                                    const std::vector<std::string>& groups,
                                                    const std::vector<std::pair<std::string, std::string>>& users,
                                                    const std::string& text) {
  // Builds what GetNoteDetail returns for one archived note, with the header marked live.
  Detail d;
  ArchiveHeader header;
  header.set_id(id);
  header.set_state(ArchiveHeader::kLive);
  header.set_sender(sender);
  header.set_time(time);
  d.header.assign(header.bytes().begin(), header.bytes().end());
  // Group names go into 51-byte slots.
  d.groups = ListBlock(groups, 51);
  std::vector<std::string> addressed;
  // Each pair becomes "user/machine"; for example ("ann", "pc1") gives "ann/pc1", placed in a
  // 91-byte slot.
  for (const auto& [user, machine] : users) addressed.push_back(user + "/" + machine);
  d.users = ListBlock(addressed, 91);
  d.text = TextBlock(text);
  return d;
}
