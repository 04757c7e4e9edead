// Test support: an INote that answers from its fields and records what the
// windows asked of it, so window tests need no engine, server or network.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "shared/gui/testing/call_log.h"
#include "shared/com/note_interface.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"

// Every override defined in fake_note.cpp adds an entry to calls before it answers; the inline
// ones only return E_NOTIMPL and log nothing. Only calls is kept under a lock; the other fields
// are plain members that tests set before a call and read after it.
class CFakeNote : public platform::DualComObject<INote> {
 public:
  // One entry of GetActiveUsers or GetGroupUsers; logged_in is sent as 1 or 0.
  struct User {
    std::string user, machine;
    bool logged_in = false;
  };
  // What one BroadcastNote was given. note keeps its default value when the note variant cannot be
  // read.
  struct Post {
    // to holds the destination records read from the groups variant.
    NoteRecord note;
    std::vector<AddressEntry> to;
    // count and name_length are recorded as passed, not derived from to.
    int32_t count = 0, name_length = 0;
  };

  // What the engine answers. A false *_ok makes that call fail (E_FAIL).
  bool init_ok = true, login_ok = true, groups_ok = true, my_groups_ok = true, users_ok = true,
       group_users_ok = true, post_ok = true, prefs_ok = true;
  // Handed back by Login through its status output whether or not login_ok lets it succeed.
  int32_t login_status = kLoginDone;
  // Handed back by every BroadcastNote, including one that fails.
  uint32_t post_code = 100;
  // my_groups grows on each accepted GroupSubscribe and loses case-insensitive matches on
  // GroupUnSubscribe.
  std::vector<std::string> all_groups, my_groups;
  std::vector<std::string> refused_groups;  // GroupSubscribe fails for these
  // Any group name given to GetGroupUsers gets the same group_users.
  std::vector<User> active_users, group_users;
  std::map<std::string, std::vector<std::string>> user_groups;  // by "user/machine", for GetSubscribedGroups
  // group_user_change_ok decides both GroupUserSubscribe and GroupUserUnSubscribe.
  bool user_groups_ok = true, group_user_change_ok = true;
  std::deque<NoteRecord> waiting;  // handed over by the next GetNotes
  // Returned by GetMyPrefSettings in its argument order: beep, on top, quiet, on top for new
  // notes, may change, and all groups.
  int32_t pref_beep = 1, pref_on_top = 0, pref_quiet = 0, pref_top_new = 1, pref_change = 1, pref_all_groups = 1;

  // What the windows asked.
  CallLog calls;  // method names
  // Group names as passed, in call order; a refused subscribe is not added, and unsubscribes are
  // recorded even for groups never held.
  std::vector<std::string> subscribed, unsubscribed;
  // One entry per BroadcastNote, whether it succeeded or not.
  std::vector<Post> posts;
  std::vector<int32_t> set_prefs;  // the five values of the last SetMyPrefSettings
  // The notify window handle InitNotes was given.
  uint32_t window = 0;
  // Stays -1 until InitNotes stores the value it was given, so a test can tell whether InitNotes
  // ran.
  int32_t use_multicast = -1;
  std::optional<std::string> log_file;  // the engine log InitNotes was given; none: no log
  // Stays -1 until InitNotes stores the value it was given.
  int32_t verbose = -1;
  // The last values seen by Login and GetGroupUsers.
  std::string login_machine, login_user, group_asked;

  platform::HRESULT InitNotes(uint32_t hNoteNotifyWnd, platform::BSTR, platform::BSTR bsLogFile, int32_t bVerbose,
                              int32_t bUseMCast) override;
  platform::HRESULT ShutdownNotes() override;
  // The methods that return E_NOTIMPL add nothing to calls.
  platform::HRESULT MsgRecvHandler(platform::VARIANT*) override { return platform::E_NOTIMPL; }
  platform::HRESULT Login(platform::BSTR lpMachName, platform::BSTR lpUserName, platform::BSTR, int32_t,
                          int32_t* lpStatCode) override;
  platform::HRESULT GetConnectionInfo(platform::BSTR*, uint32_t*, INoteNetwork**) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT Logout() override;
  platform::HRESULT GroupSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) override;
  platform::HRESULT GroupUnSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) override;
  platform::HRESULT GetMachineInfo(platform::BSTR*, platform::BSTR*, uint32_t*) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT ReLogin(uint32_t*) override { return platform::E_NOTIMPL; }
  platform::HRESULT GetAllGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                 platform::VARIANT* pGroupList) override;
  platform::HRESULT GetMySubscribedGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                          platform::VARIANT* pGroupList) override;
  platform::HRESULT GetSubscribedGroups(platform::BSTR bsUserName, platform::BSTR bsMachName, uint32_t* lpNumGroups,
                                        uint32_t* lpGroupNameLen, platform::VARIANT* pGroupList) override;
  platform::HRESULT GetNotes(platform::VARIANT* pNoteArray, uint32_t* lpNumNotes) override;
  platform::HRESULT BroadcastNote(platform::VARIANT* pNote, platform::VARIANT* pDestGroups, int32_t lGroupNum,
                                  int32_t lGroupNameLen, uint32_t* lpRetCode) override;
  platform::HRESULT GetMyPrefSettings(int32_t* pBeepOnNew, int32_t* pAlwaysOnTop, int32_t* pStartQuiet,
                                      int32_t* pOnTopNewMsg, int32_t* pCanChangePrefs, int32_t* pViewAllGroups,
                                      uint32_t* pdwRetCode) override;
  platform::HRESULT SetMyPrefSettings(int32_t bBeepOnNew, int32_t bAlwaysOnTop, int32_t bStartQuiet,
                                      int32_t bOnTopNewMsg, int32_t bCanChangePrefs, uint32_t* pdwRetCode) override;
  platform::HRESULT TestFuncStubb(platform::VARIANT*, platform::VARIANT*) override { return platform::E_NOTIMPL; }
  platform::HRESULT GetActiveUsers(platform::VARIANT* pUserList, uint32_t* lpNumUsers, uint32_t* lpRetCode) override;
  platform::HRESULT GetGroupUsers(platform::BSTR bsGroupName, platform::VARIANT* pUserList, uint32_t* lpNumUsers,
                                  uint32_t* lpRetCode) override;
  // Recorded in calls as "GroupUserSubscribe user/machine group".
  platform::HRESULT GroupUserSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                       uint32_t* lpRetCode) override;
  // Recorded in calls as "GroupUserUnSubscribe user/machine group"; the result follows
  // group_user_change_ok.
  platform::HRESULT GroupUserUnSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                         uint32_t* lpRetCode) override;

  // A received note as the engine delivers it.
  static NoteRecord Received(uint32_t id, const std::string& user, const std::string& text, uint32_t time);
};
