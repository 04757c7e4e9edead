// INote ("INote Interface"): the client programs' way into Quillcore's
// engine, class Note. Dual: IDispatch's four methods come first. Methods
// return S_OK or E_FAIL (or pass on a server call's HRESULT); details come
// in the out-parameters. Text crosses as BSTRs, records, lists and datagrams
// as byte-array VARIANTs; a VARIANT* that receives bytes gets a new array
// the caller owns, whatever it held before.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/kernel/thread_messages.h"
#include "shared/quillcore_ids.h"

class INoteNetwork;

// What Quillcore posts to the window InitNotes names when a note has come
// into its cache (wParam: the notes the cache holds).
constexpr uint32_t kNoteArrivalMessage = platform::kWmUser + 100;

// Status codes of Login (*lpStatCode).
enum NoteLoginStatus : int32_t {
  kLoginDone = 200,
  kLoginServerNotFound = 2008,
  kLoginImpossible = 2009,
  kLoginServerSettingsChanged = 2012,
};

// A Login that the server refused fails with the server's code
// (NoteServerCode: wrong password, not an administrator, unknown user ...)
// as a failure of this interface's own facility, so that callers can tell
// it from a server that could not be reached; *lpStatCode is 2009 as for any
// failed login.
constexpr platform::HRESULT LoginRefusedResult(uint32_t code) {
  return platform::MakeHResult(0x80040000u | (code & 0xFFFFu));
}
// The server's code in a failed Login's result; 0 when the server gave none.
// COM's own codes of that facility lie below 2000.
constexpr uint32_t LoginRefusalCode(platform::HRESULT hr) {
  const uint32_t value = static_cast<uint32_t>(hr);
  return (value & 0xFFFF0000u) == 0x80040000u && (value & 0xFFFFu) >= 2000 ? value & 0xFFFFu : 0;
}

class INote : public platform::IDispatch {
 public:
  static constexpr platform::IID kIid = platform::GuidOf(kIidINote);

  // 7
  virtual platform::HRESULT InitNotes(uint32_t hNoteNotifyWnd, platform::BSTR bsNoteVersion,
                                      platform::BSTR bsLogFile, int32_t bVerbose, int32_t bUseMCast) = 0;
  virtual platform::HRESULT ShutdownNotes() = 0;
  // The network object's read thread hands every datagram (660 bytes) here.
  virtual platform::HRESULT MsgRecvHandler(platform::VARIANT* vMsgArray) = 0;
  virtual platform::HRESULT Login(platform::BSTR lpMachName, platform::BSTR lpUserName, platform::BSTR lpPassword,
                                  int32_t bAdminLogin, int32_t* lpStatCode) = 0;
  // *pNoteNet comes without an added reference and lives until ShutdownNotes.
  virtual platform::HRESULT GetConnectionInfo(platform::BSTR* pServerName, uint32_t* lpSecureID,
                                              INoteNetwork** pNoteNet) = 0;
  virtual platform::HRESULT Logout() = 0;
  virtual platform::HRESULT GroupSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT GroupUnSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT GetMachineInfo(platform::BSTR* pMachName, platform::BSTR* pUserName,
                                           uint32_t* lpIPAddr) = 0;
  virtual platform::HRESULT ReLogin(uint32_t* lpNewSecurID) = 0;
  virtual platform::HRESULT GetAllGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                         platform::VARIANT* pGroupList) = 0;
  virtual platform::HRESULT GetMySubscribedGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                                  platform::VARIANT* pGroupList) = 0;
  virtual platform::HRESULT GetSubscribedGroups(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                                uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                                platform::VARIANT* pGroupList) = 0;
  virtual platform::HRESULT GetNotes(platform::VARIANT* pNoteArray, uint32_t* lpNumNotes) = 0;
  virtual platform::HRESULT BroadcastNote(platform::VARIANT* pNote, platform::VARIANT* pDestGroups, int32_t lGroupNum,
                                          int32_t lGroupNameLen, uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT GetMyPrefSettings(int32_t* pBeepOnNew, int32_t* pAlwaysOnTop, int32_t* pStartQuiet,
                                              int32_t* pOnTopNewMsg, int32_t* pCanChangePrefs,
                                              int32_t* pViewAllGroups, uint32_t* pdwRetCode) = 0;
  virtual platform::HRESULT SetMyPrefSettings(int32_t bBeepOnNew, int32_t bAlwaysOnTop, int32_t bStartQuiet,
                                              int32_t bOnTopNewMsg, int32_t bCanChangePrefs,
                                              uint32_t* pdwRetCode) = 0;
  virtual platform::HRESULT TestFuncStubb(platform::VARIANT* pArg1, platform::VARIANT* pArg2) = 0;
  virtual platform::HRESULT GetActiveUsers(platform::VARIANT* pUserList, uint32_t* lpNumUsers,
                                           uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT GetGroupUsers(platform::BSTR bsGroupName, platform::VARIANT* pUserList,
                                          uint32_t* lpNumUsers, uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT GroupUserSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                               uint32_t* lpRetCode) = 0;
  // 28
  virtual platform::HRESULT GroupUserUnSubscribe(platform::BSTR bsUser, platform::BSTR bsMach,
                                                 platform::BSTR bsGroup, uint32_t* lpRetCode) = 0;

 protected:
  ~INote() = default;
};
