/*
 * Answers INote calls from CFakeNote's public fields and logs each call in calls, in call order.
 * Group lists are written as fixed 51-byte name slots, and user and note lists as records placed
 * end to end in one byte array. Subscribing and unsubscribing edit my_groups, so a later
 * GetMySubscribedGroups shows the change. GetNotes empties waiting, and BroadcastNote appends to
 * posts for tests to read.
 */
#include "shared/gui/testing/fake_note.h"

#include <algorithm>

#include "platform/text/codepage.h"

using platform::E_FAIL;
using platform::HRESULT;
using platform::S_OK;

namespace {

HRESULT Names(const std::vector<std::string>& names, bool ok, uint32_t* count, uint32_t* size,
              platform::VARIANT* list) {
  // On failure count, size and list are left untouched.
  if (!ok) return E_FAIL;
  // Each name gets a zero-filled 51-byte slot, so three names give 153 bytes, count 3 and size 51.
  std::vector<uint8_t> bytes(names.size() * 51, 0);
  for (size_t i = 0; i < names.size(); ++i) platform::PutTextField(bytes, i * 51, 51, names[i]);
  *count = static_cast<uint32_t>(names.size());
  *size = 51;
  platform::VariantClear(list);
  // With no names the variant stays cleared, with no array in it.
  if (!bytes.empty()) platform::MakeByteArrayVariant(bytes, list);
  return S_OK;
}

HRESULT Users(const std::vector<CFakeNote::User>& users, bool ok, platform::VARIANT* list, uint32_t* count,
              uint32_t* code) {
  *code = ok ? 100 : 200;
  if (!ok) return E_FAIL;
  std::vector<uint8_t> bytes;
  for (const CFakeNote::User& u : users) {
    UserEntry entry;
    entry.set_user(u.user);
    entry.set_machine(u.machine);
    entry.set_logged_in(u.logged_in ? 1 : 0);
    // Records are placed end to end, and count is the number of users, not the number of bytes.
    bytes.insert(bytes.end(), entry.bytes().begin(), entry.bytes().end());
  }
  *count = static_cast<uint32_t>(users.size());
  platform::VariantClear(list);
  if (!bytes.empty()) platform::MakeByteArrayVariant(bytes, list);
  return S_OK;
}

}  // namespace

HRESULT CFakeNote::InitNotes(uint32_t hNoteNotifyWnd, platform::BSTR, platform::BSTR bsLogFile, int32_t bVerbose,
                             int32_t bUseMCast) {
  calls.Add("InitNotes");
  window = hNoteNotifyWnd;
  // A null BSTR gives nullopt, so a test can tell a missing log from a given one.
  log_file = bsLogFile ? std::optional(platform::BstrToAnsi(bsLogFile)) : std::nullopt;
  verbose = bVerbose;
  use_multicast = bUseMCast;
  // All arguments are recorded even when init_ok makes the call fail.
  return init_ok ? S_OK : E_FAIL;
}

HRESULT CFakeNote::ShutdownNotes() {
  calls.Add("ShutdownNotes");
  return S_OK;
}

HRESULT CFakeNote::Login(platform::BSTR lpMachName, platform::BSTR lpUserName, platform::BSTR, int32_t,
                         int32_t* lpStatCode) {
  calls.Add("Login");
  login_machine = platform::BstrToAnsi(lpMachName);
  login_user = platform::BstrToAnsi(lpUserName);
  *lpStatCode = login_status;
  return login_ok ? S_OK : E_FAIL;
}

HRESULT CFakeNote::Logout() {
  calls.Add("Logout");
  return S_OK;
}

HRESULT CFakeNote::GroupSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) {
  std::string group = platform::BstrToAnsi(bsGroupName);
  calls.Add("GroupSubscribe " + group);
  *lpRetCode = 0;
  // Matched exactly, so a refused "Ops" does not block "ops". A refused group is added to neither
  // list.
  if (std::find(refused_groups.begin(), refused_groups.end(), group) != refused_groups.end()) return E_FAIL;
  subscribed.push_back(group);
  // Nothing stops duplicates: subscribing twice lists the group twice.
  my_groups.push_back(group);
  return S_OK;
}

HRESULT CFakeNote::GroupUnSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) {
  std::string group = platform::BstrToAnsi(bsGroupName);
  calls.Add("GroupUnSubscribe " + group);
  *lpRetCode = 0;
  unsubscribed.push_back(group);
  // Removal ignores case, so unsubscribing "ops" removes "Ops". Groups never subscribed are still
  // recorded in unsubscribed, and the call still succeeds.
  std::erase_if(my_groups, [&](const std::string& g) { return platform::AnsiEqualNoCase(g, group); });
  return S_OK;
}

HRESULT CFakeNote::GetAllGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen, platform::VARIANT* pGroupList) {
  calls.Add("GetAllGroups");
  return Names(all_groups, groups_ok, lpNumGroups, lpGroupNameLen, pGroupList);
}

HRESULT CFakeNote::GetMySubscribedGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                         platform::VARIANT* pGroupList) {
  calls.Add("GetMySubscribedGroups");
  return Names(my_groups, my_groups_ok, lpNumGroups, lpGroupNameLen, pGroupList);
}

HRESULT CFakeNote::GetSubscribedGroups(platform::BSTR bsUserName, platform::BSTR bsMachName, uint32_t* lpNumGroups,
                                       uint32_t* lpGroupNameLen, platform::VARIANT* pGroupList) {
  std::string who = platform::BstrToAnsi(bsUserName) + "/" + platform::BstrToAnsi(bsMachName);
  calls.Add("GetSubscribedGroups " + who);
  // operator[] adds an empty list for an unknown "user/machine", so such a user gets zero groups.
  return Names(user_groups[who], user_groups_ok, lpNumGroups, lpGroupNameLen, pGroupList);
}

HRESULT CFakeNote::GroupUserSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                      uint32_t* lpRetCode) {
  calls.Add("GroupUserSubscribe " + platform::BstrToAnsi(bsUser) + "/" + platform::BstrToAnsi(bsMach) + " " +
                  platform::BstrToAnsi(bsGroup));
  *lpRetCode = 0;
  return group_user_change_ok ? S_OK : E_FAIL;
}

HRESULT CFakeNote::GroupUserUnSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                        uint32_t* lpRetCode) {
  calls.Add("GroupUserUnSubscribe " + platform::BstrToAnsi(bsUser) + "/" + platform::BstrToAnsi(bsMach) + " " +
                  platform::BstrToAnsi(bsGroup));
  *lpRetCode = 0;
  return group_user_change_ok ? S_OK : E_FAIL;
}

HRESULT CFakeNote::GetNotes(platform::VARIANT* pNoteArray, uint32_t* lpNumNotes) {
  calls.Add("GetNotes");
  std::vector<uint8_t> bytes;
  for (const NoteRecord& n : waiting) bytes.insert(bytes.end(), n.bytes().begin(), n.bytes().end());
  *lpNumNotes = static_cast<uint32_t>(waiting.size());
  // Every waiting note is handed over at once, so a second GetNotes returns zero notes until a
  // test queues more.
  waiting.clear();
  platform::VariantClear(pNoteArray);
  if (!bytes.empty()) platform::MakeByteArrayVariant(bytes, pNoteArray);
  return S_OK;
}

HRESULT CFakeNote::BroadcastNote(platform::VARIANT* pNote, platform::VARIANT* pDestGroups, int32_t lGroupNum,
                                 int32_t lGroupNameLen, uint32_t* lpRetCode) {
  calls.Add("BroadcastNote");
  Post post;
  std::vector<uint8_t> bytes;
  // If the note variant cannot be read, post.note keeps its default value.
  if (pNote && platform::SUCCEEDED(platform::ReadByteArrayVariant(*pNote, &bytes))) post.note.Assign(bytes);
  bytes.clear();
  // A VT_EMPTY group variant is not read.
  if (pDestGroups && pDestGroups->vt != platform::VT_EMPTY) platform::ReadByteArrayVariant(*pDestGroups, &bytes);
  post.to = platform::ReadRecords<AddressEntry>(bytes);
  post.count = lGroupNum;
  post.name_length = lGroupNameLen;
  // The post is kept even when post_ok makes the call fail. count and name_length are stored as
  // given, without checking them against the groups read.
  posts.push_back(post);
  *lpRetCode = post_code;
  return post_ok ? S_OK : E_FAIL;
}

HRESULT CFakeNote::GetMyPrefSettings(int32_t* pBeepOnNew, int32_t* pAlwaysOnTop, int32_t* pStartQuiet,
                                     int32_t* pOnTopNewMsg, int32_t* pCanChangePrefs, int32_t* pViewAllGroups,
                                     uint32_t* pdwRetCode) {
  calls.Add("GetMyPrefSettings");
  *pBeepOnNew = pref_beep;
  *pAlwaysOnTop = pref_on_top;
  *pStartQuiet = pref_quiet;
  *pOnTopNewMsg = pref_top_new;
  *pCanChangePrefs = pref_change;
  *pViewAllGroups = pref_all_groups;
  *pdwRetCode = 200;
  return prefs_ok ? S_OK : E_FAIL;
}

HRESULT CFakeNote::SetMyPrefSettings(int32_t bBeepOnNew, int32_t bAlwaysOnTop, int32_t bStartQuiet,
                                     int32_t bOnTopNewMsg, int32_t bCanChangePrefs, uint32_t* pdwRetCode) {
  calls.Add("SetMyPrefSettings");
  // Overwritten in argument order, so only the last call's five values remain; the call never
  // fails.
  set_prefs = {bBeepOnNew, bAlwaysOnTop, bStartQuiet, bOnTopNewMsg, bCanChangePrefs};
  *pdwRetCode = 200;
  return S_OK;
}

HRESULT CFakeNote::GetActiveUsers(platform::VARIANT* pUserList, uint32_t* lpNumUsers, uint32_t* lpRetCode) {
  calls.Add("GetActiveUsers");
  return Users(active_users, users_ok, pUserList, lpNumUsers, lpRetCode);
}

HRESULT CFakeNote::GetGroupUsers(platform::BSTR bsGroupName, platform::VARIANT* pUserList, uint32_t* lpNumUsers,
                                 uint32_t* lpRetCode) {
  // Only the last group asked is kept, and group_users is returned whatever group is named.
  group_asked = platform::BstrToAnsi(bsGroupName);
  calls.Add("GetGroupUsers " + group_asked);
  return Users(group_users, group_users_ok, pUserList, lpNumUsers, lpRetCode);
}

NoteRecord CFakeNote::Received(uint32_t id, const std::string& user, const std::string& text, uint32_t time) {
  NoteRecord n;
  n.set_archive_id(id);
  n.set_user(user);
  n.set_text(text);
  n.set_time(time);
  // Always flagged kReceived; the other fields come straight from the arguments.
  n.set_flags(NoteRecord::kReceived);
  return n;
}
