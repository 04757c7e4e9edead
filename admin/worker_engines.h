// Quillcore's objects as Quilladmin's dialogs see them: each call runs on
// the engine worker, while the window waits for it painting itself and
// taking no input, instead of freezing with it.
#pragma once

#include <functional>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"

// Runs the call on the engine worker and returns once it has run.
using WaitForWorker = std::function<void(const std::function<void()>& call)>;

// Base of the forwarding wrappers: it holds the real engine and the function that runs a call on
// the engine worker and waits for it. Each override below passes its arguments unchanged through
// Call, so a wrapper differs from its engine only in the thread the call runs on.
template <class Interface>
class CWorkerCalls : public platform::DualComObject<Interface> {
 protected:
  CWorkerCalls(platform::ComPtr<Interface> engine, WaitForWorker wait)
      : m_Engine(std::move(engine)), m_Wait(std::move(wait)) {}

  // Capturing by reference relies on m_Wait returning only after the call has run, as
  // WaitForWorker requires. The caller's arguments and result are still alive at that point.
  template <class F>
  platform::HRESULT Call(F call) {
    // The caller gets E_FAIL if m_Wait returns without running the call.
    platform::HRESULT result = platform::E_FAIL;
    m_Wait([&] { result = call(); });
    return result;
  }

  // Used only inside the lambdas handed to m_Wait.
  platform::ComPtr<Interface> m_Engine;
  WaitForWorker m_Wait;
};

// Out-parameters are written by the engine on the worker thread and read by the caller once Call
// has returned.
class CWorkerNote : public CWorkerCalls<INote> {
 public:
  CWorkerNote(platform::ComPtr<INote> engine, WaitForWorker wait) : CWorkerCalls(std::move(engine), std::move(wait)) {}

  platform::HRESULT InitNotes(uint32_t hNoteNotifyWnd, platform::BSTR bsNoteVersion, platform::BSTR bsLogFile,
                              int32_t bVerbose, int32_t bUseMCast) override {
    // The parameters are captured by reference and read on the worker thread while this thread
    // waits in Call. Every override below follows the same pattern.
    return Call([&] { return m_Engine->InitNotes(hNoteNotifyWnd, bsNoteVersion, bsLogFile, bVerbose, bUseMCast); });
  }
  platform::HRESULT ShutdownNotes() override {
    return Call([&] { return m_Engine->ShutdownNotes(); });
  }
  // Messages handed in here are handled on the worker thread, one call at a time with the rest.
  platform::HRESULT MsgRecvHandler(platform::VARIANT* vMsgArray) override {
    return Call([&] { return m_Engine->MsgRecvHandler(vMsgArray); });
  }
  platform::HRESULT Login(platform::BSTR lpMachName, platform::BSTR lpUserName, platform::BSTR lpPassword,
                          int32_t bAdminLogin, int32_t* lpStatCode) override {
    return Call([&] { return m_Engine->Login(lpMachName, lpUserName, lpPassword, bAdminLogin, lpStatCode); });
  }
  // pNoteNet receives the engine's own INoteNetwork pointer. Calls made through it do not pass
  // through this wrapper or m_Wait.
  platform::HRESULT GetConnectionInfo(platform::BSTR* pServerName, uint32_t* lpSecureID,
                                      INoteNetwork** pNoteNet) override {
    return Call([&] { return m_Engine->GetConnectionInfo(pServerName, lpSecureID, pNoteNet); });
  }
  platform::HRESULT Logout() override {
    return Call([&] { return m_Engine->Logout(); });
  }
  platform::HRESULT GroupSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GroupSubscribe(bsGroupName, lpRetCode); });
  }
  platform::HRESULT GroupUnSubscribe(platform::BSTR bsGroupName, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GroupUnSubscribe(bsGroupName, lpRetCode); });
  }
  platform::HRESULT GetMachineInfo(platform::BSTR* pMachName, platform::BSTR* pUserName, uint32_t* lpIPAddr) override {
    return Call([&] { return m_Engine->GetMachineInfo(pMachName, pUserName, lpIPAddr); });
  }
  platform::HRESULT ReLogin(uint32_t* lpNewSecurID) override {
    return Call([&] { return m_Engine->ReLogin(lpNewSecurID); });
  }
  platform::HRESULT GetAllGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                 platform::VARIANT* pGroupList) override {
    return Call([&] { return m_Engine->GetAllGroups(lpNumGroups, lpGroupNameLen, pGroupList); });
  }
  platform::HRESULT GetMySubscribedGroups(uint32_t* lpNumGroups, uint32_t* lpGroupNameLen,
                                          platform::VARIANT* pGroupList) override {
    return Call([&] { return m_Engine->GetMySubscribedGroups(lpNumGroups, lpGroupNameLen, pGroupList); });
  }
  platform::HRESULT GetSubscribedGroups(platform::BSTR bsUserName, platform::BSTR bsMachName, uint32_t* lpNumGroups,
                                        uint32_t* lpGroupNameLen, platform::VARIANT* pGroupList) override {
    return Call(
        [&] { return m_Engine->GetSubscribedGroups(bsUserName, bsMachName, lpNumGroups, lpGroupNameLen, pGroupList); });
  }
  platform::HRESULT GetNotes(platform::VARIANT* pNoteArray, uint32_t* lpNumNotes) override {
    return Call([&] { return m_Engine->GetNotes(pNoteArray, lpNumNotes); });
  }
  platform::HRESULT BroadcastNote(platform::VARIANT* pNote, platform::VARIANT* pDestGroups, int32_t lGroupNum,
                                  int32_t lGroupNameLen, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->BroadcastNote(pNote, pDestGroups, lGroupNum, lGroupNameLen, lpRetCode); });
  }
  platform::HRESULT GetMyPrefSettings(int32_t* pBeepOnNew, int32_t* pAlwaysOnTop, int32_t* pStartQuiet,
                                      int32_t* pOnTopNewMsg, int32_t* pCanChangePrefs, int32_t* pViewAllGroups,
                                      uint32_t* pdwRetCode) override {
    return Call([&] {
      return m_Engine->GetMyPrefSettings(pBeepOnNew, pAlwaysOnTop, pStartQuiet, pOnTopNewMsg, pCanChangePrefs,
                                         pViewAllGroups, pdwRetCode);
    });
  }
  platform::HRESULT SetMyPrefSettings(int32_t bBeepOnNew, int32_t bAlwaysOnTop, int32_t bStartQuiet,
                                      int32_t bOnTopNewMsg, int32_t bCanChangePrefs, uint32_t* pdwRetCode) override {
    return Call([&] {
      return m_Engine->SetMyPrefSettings(bBeepOnNew, bAlwaysOnTop, bStartQuiet, bOnTopNewMsg, bCanChangePrefs,
                                         pdwRetCode);
    });
  }
  platform::HRESULT TestFuncStubb(platform::VARIANT* pArg1, platform::VARIANT* pArg2) override {
    return Call([&] { return m_Engine->TestFuncStubb(pArg1, pArg2); });
  }
  platform::HRESULT GetActiveUsers(platform::VARIANT* pUserList, uint32_t* lpNumUsers, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GetActiveUsers(pUserList, lpNumUsers, lpRetCode); });
  }
  platform::HRESULT GetGroupUsers(platform::BSTR bsGroupName, platform::VARIANT* pUserList, uint32_t* lpNumUsers,
                                  uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GetGroupUsers(bsGroupName, pUserList, lpNumUsers, lpRetCode); });
  }
  platform::HRESULT GroupUserSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                       uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GroupUserSubscribe(bsUser, bsMach, bsGroup, lpRetCode); });
  }
  platform::HRESULT GroupUserUnSubscribe(platform::BSTR bsUser, platform::BSTR bsMach, platform::BSTR bsGroup,
                                         uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GroupUserUnSubscribe(bsUser, bsMach, bsGroup, lpRetCode); });
  }
};

// The same forwarding, applied to the administration interface.
class CWorkerQuilladmin : public CWorkerCalls<IQuilladmin> {
 public:
  CWorkerQuilladmin(platform::ComPtr<IQuilladmin> engine, WaitForWorker wait)
      : CWorkerCalls(std::move(engine), std::move(wait)) {}

  platform::HRESULT AddNoteClient(platform::BSTR MachName, platform::BSTR UserName, platform::BSTR Password,
                                  uint32_t dwMachType, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->AddNoteClient(MachName, UserName, Password, dwMachType, lpRetCode); });
  }
  // pNoteObj reaches the engine as the caller gives it, whichever INote object that is.
  platform::HRESULT InitAdmin(INote* pNoteObj) override {
    return Call([&] { return m_Engine->InitAdmin(pNoteObj); });
  }
  platform::HRESULT DeleteAllClients(uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->DeleteAllClients(lpRetCode); });
  }
  platform::HRESULT DeleteNoteClient(platform::BSTR bsMachName, platform::BSTR bsUserName,
                                     uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->DeleteNoteClient(bsMachName, bsUserName, lpRetCode); });
  }
  platform::HRESULT AddGroup(platform::BSTR bsGroup, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->AddGroup(bsGroup, lpRetCode); });
  }
  platform::HRESULT DeleteGroup(platform::BSTR bsDelGroup, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->DeleteGroup(bsDelGroup, lpRetCode); });
  }
  platform::HRESULT DeleteAllGroups(uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->DeleteAllGroups(lpRetCode); });
  }
  platform::HRESULT GetAllNoteClients(platform::VARIANT* pClientList, uint32_t* lpNumClients,
                                      uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GetAllNoteClients(pClientList, lpNumClients, lpRetCode); });
  }
  // The new record travels as a VARIANT built by the caller; the call passes it on unchanged.
  platform::HRESULT SetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName, platform::VARIANT* pNewConfig,
                                   uint32_t* pdwRetCode) override {
    return Call([&] { return m_Engine->SetClientPrefs(bsUserName, bsMachName, pNewConfig, pdwRetCode); });
  }
  // The engine writes into the array the caller provides, which is why RunUserDialog sizes it to
  // ClientConfig::kSize first.
  platform::HRESULT GetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                   platform::VARIANT* pCurrentPrefs, uint32_t* pdwRetCode) override {
    return Call([&] { return m_Engine->GetClientPrefs(bsUserName, bsMachName, pCurrentPrefs, pdwRetCode); });
  }
  // When this fails, RunUserDialog falls back on default-constructed new-user flags.
  platform::HRESULT GetGrpServerPrefs(platform::VARIANT* pSrvPrefs) override {
    return Call([&] { return m_Engine->GetGrpServerPrefs(pSrvPrefs); });
  }
  platform::HRESULT SetGrpServerPrefs(platform::VARIANT* pSrvPrefs) override {
    return Call([&] { return m_Engine->SetGrpServerPrefs(pSrvPrefs); });
  }
  platform::HRESULT GetNoteArchiveSum(platform::VARIANT* pSumParms, platform::VARIANT* pNoteArch, uint32_t* lpNumNotes,
                                      uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->GetNoteArchiveSum(pSumParms, pNoteArch, lpNumNotes, lpRetCode); });
  }
  platform::HRESULT GetNoteDetail(int32_t lNodeID, platform::VARIANT* pArchInfo, platform::VARIANT* pNoteInfo,
                                  platform::VARIANT* pGroupInfo, platform::VARIANT* pUserInfo,
                                  uint32_t* lpRetCode) override {
    return Call(
        [&] { return m_Engine->GetNoteDetail(lNodeID, pArchInfo, pNoteInfo, pGroupInfo, pUserInfo, lpRetCode); });
  }
  platform::HRESULT DeleteNoteArch(int32_t lNoteID, uint32_t* lpRetCode) override {
    return Call([&] { return m_Engine->DeleteNoteArch(lNoteID, lpRetCode); });
  }
};
