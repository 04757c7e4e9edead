// CNote, class Note: the engine object of one client program (login, notes,
// requests, posting). Its network object, created by InitNotes, hands every
// datagram to MsgRecvHandler on its read thread.
#pragma once

#include "platform/com/dispatch.h"
#include "shared/com/note_interface.h"
#include "shared/com/note_network_interface.h"

class CNote : public platform::DualComObject<INote> {
 public:
  CNote() = default;

  platform::HRESULT InitNotes(uint32_t hNoteNotifyWnd, platform::BSTR bsNoteVersion, platform::BSTR bsLogFile,
                              int32_t bVerbose, int32_t bUseMCast) override;
  platform::HRESULT ShutdownNotes() override;
  platform::HRESULT MsgRecvHandler(platform::VARIANT* vMsgArray) override;
  platform::HRESULT Login(platform::BSTR lpMachName, platform::BSTR lpUserName, platform::BSTR lpPassword,
                          int32_t bAdminLogin, int32_t* lpStatCode) override;
  platform::HRESULT GetConnectionInfo(platform::BSTR* pServerName, uint32_t* lpSecureID,
                                      INoteNetwork** pNoteNet) override;
  platform::HRESULT Logout() override;
  platform::HRESULT GroupSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) override;
  platform::HRESULT GroupUnSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) override;
  platform::HRESULT GetMachineInfo(platform::BSTR* pMachName, platform::BSTR* pUserName, uint32_t* lpIPAddr) override;
  platform::HRESULT ReLogin(uint32_t* lpNewSecurID) override;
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
  platform::HRESULT TestFuncStubb(platform::VARIANT* pArg1, platform::VARIANT* pArg2) override;
  platform::HRESULT GetActiveUsers(platform::VARIANT* pUserList, uint32_t* lpNumUsers, uint32_t* lpRetCode) override;
  platform::HRESULT GetGroupUsers(platform::BSTR bsGroupName, platform::VARIANT* pUserList, uint32_t* lpNumUsers,
                                  uint32_t* lpRetCode) override;
  platform::HRESULT GroupUserSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                       uint32_t* lpRetCode) override;
  platform::HRESULT GroupUserUnSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                         uint32_t* lpRetCode) override;
};
