// Test support: an IQuilladmin that answers from its fields and records what
// the administration windows asked of it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "shared/gui/testing/call_log.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/records/archive_summary.h"
#include "shared/records/client_config.h"
#include "shared/records/note_server_records.h"
#include "shared/wire/request.h"

class CFakeQuilladmin : public platform::DualComObject<IQuilladmin> {
 public:
  // One archived note as GetNoteDetail hands it out.
  struct Detail {
    std::vector<uint8_t> header, text, groups, users;
  };

  // What the server answers. A false *_ok makes that call fail (E_FAIL).
  bool users_ok = true, archive_ok = true, add_user_ok = true, set_prefs_ok = true, get_prefs_ok = true,
       delete_ok = true, add_group_ok = true;
  uint32_t add_group_code = 10;  // 1001 exists, 1008 full
  std::vector<UserEntry> users;
  std::map<std::string, ClientConfig> prefs;  // by "user/machine"
  GrpServerPrefs server_prefs;
  std::vector<ArchiveSummary> archive;
  std::map<int32_t, Detail> details;
  // Run first by GetAllNoteClients on the calling thread: a test makes it
  // wait, as a slow server would.
  std::function<void()> server_wait;

  // What the windows asked.
  CallLog calls;  // "AddGroup staff", "SetClientPrefs ann/pc1", ...
  std::string added_password;      // of the last AddNoteClient (null: "")
  bool set_server_prefs_called = false;
  INote* bound_note = nullptr;

  platform::HRESULT AddNoteClient(platform::BSTR MachName, platform::BSTR UserName, platform::BSTR Password,
                                  uint32_t dwMachType, uint32_t* lpRetCode) override;
  platform::HRESULT InitAdmin(INote* pNoteObj) override;
  platform::HRESULT DeleteAllClients(uint32_t*) override { return platform::E_NOTIMPL; }
  platform::HRESULT DeleteNoteClient(platform::BSTR bsMachName, platform::BSTR bsUserName,
                                     uint32_t* lpRetCode) override;
  platform::HRESULT AddGroup(platform::BSTR bsGroup, uint32_t* lpRetCode) override;
  platform::HRESULT DeleteGroup(platform::BSTR bsDelGroup, uint32_t* lpRetCode) override;
  platform::HRESULT DeleteAllGroups(uint32_t*) override { return platform::E_NOTIMPL; }
  platform::HRESULT GetAllNoteClients(platform::VARIANT* pClientList, uint32_t* lpNumClients,
                                      uint32_t* lpRetCode) override;
  platform::HRESULT SetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName, platform::VARIANT* pNewConfig,
                                   uint32_t* pdwRetCode) override;
  platform::HRESULT GetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                   platform::VARIANT* pCurrentPrefs, uint32_t* pdwRetCode) override;
  platform::HRESULT GetGrpServerPrefs(platform::VARIANT* pSrvPrefs) override;
  platform::HRESULT SetGrpServerPrefs(platform::VARIANT* pSrvPrefs) override;
  platform::HRESULT GetNoteArchiveSum(platform::VARIANT* pSumParms, platform::VARIANT* pNoteArch, uint32_t* lpNumNotes,
                                      uint32_t* lpRetCode) override;
  platform::HRESULT GetNoteDetail(int32_t lNodeID, platform::VARIANT* pArchInfo, platform::VARIANT* pNoteInfo,
                                  platform::VARIANT* pGroupInfo, platform::VARIANT* pUserInfo,
                                  uint32_t* lpRetCode) override;
  platform::HRESULT DeleteNoteArch(int32_t lNoteID, uint32_t* lpRetCode) override;

  // A user record as the server lists it.
  static UserEntry User(const std::string& user, const std::string& machine, int32_t last_login, bool logged_in,
                        bool admin, bool multicast);
  // The four blocks of an archived note: sender, time, groups, users, text.
  static Detail NoteDetail(int32_t id, const std::string& sender, int32_t time, const std::vector<std::string>& groups,
                           const std::vector<std::pair<std::string, std::string>>& users, const std::string& text);
};
