// CNote, class Note: the engine object of one client program (login, notes,
// requests, posting). Its network object, created by InitNotes, hands every
// datagram to MsgRecvHandler on its read thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/catch_up.h"
#include "engine/note_cache.h"
#include "engine/subscribed_groups.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/kernel/event.h"
#include "shared/com/note_interface.h"
#include "shared/com/note_network_interface.h"
#include "shared/com/note_server_interface.h"
#include "shared/records/client_config.h"
#include "shared/records/note_server_records.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"

class CLConnProto;

class CNote : public platform::DualComObject<INote> {
  friend struct NoteFuzzAccess;  // the datagram fuzz target starts a search

 public:
  static constexpr char kEngineVersion[] = "1.5.0 - WS2";
  static constexpr uint32_t kDiscoveryWaitMs = 3000;

  CNote() = default;
  ~CNote() override;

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

  // The server object on the current server host; null (logged) when it
  // cannot be had.
  platform::ComPtr<INoteServer> ServerObject();
  // Calls the server object; a refused session (2000) renews the login and
  // calls once more. *code holds the final status.
  platform::HRESULT CallServer(const std::function<platform::HRESULT(INoteServer*, uint32_t, uint32_t*)>& call,
                               uint32_t* code);
  // Runs a connection request about `user`/`machine` (the own names when
  // empty); a refused session (201) renews the login and runs it once more.
  // *request is the last request run, with its status and reply.
  bool Request(std::unique_ptr<CLConnProto>* request, uint8_t code, std::span<const uint8_t> extra = {},
               const std::string& user = "", const std::string& machine = "", const std::string& group = "");
  uint32_t session_id() const { return m_dwSecureID; }
  const ClientMachine& client_machine() const { return m_ClientMach; }

 private:
  enum class Search { kIdle, kAliveCheck, kMulticastSearch };

  // The steps of InitNotes, in order.
  void ResetState();
  void OpenLog(platform::BSTR bsLogFile, int32_t bVerbose);
  platform::HRESULT StartNetwork(int32_t bUseMCast);
  // The saved server information and address, for the configured server
  // name (its address resolved and saved when none was).
  void LoadServerInfo();
  // This machine's name, address and client port for the server.
  void IdentifyMachine();

  bool Discover(Search kind);
  void OnServerInfo(const Datagram& datagram);
  void OnNote(const Datagram& datagram);
  // Loads the subscribed groups when they are not loaded yet; whether they
  // are loaded now.
  bool GroupsKnown();
  void OnPing(const Datagram& datagram);
  void OnProbe(const Datagram& datagram);
  bool SettingsChanged(const SrvInfo& server);
  platform::HRESULT ListRequest(uint8_t code, const std::string& user, const std::string& machine,
                                const std::string& group, uint32_t* count, uint32_t* entry_size,
                                platform::VARIANT* list, uint32_t* status);
  platform::HRESULT ChangeSubscription(platform::BSTR user, platform::BSTR machine, platform::BSTR group,
                                       bool subscribe, uint32_t* code);
  // Ends the waiting answers and takes no more until AllowPingAnswers.
  void StopPingAnswers();
  void AllowPingAnswers();
  void SendToServer(const Datagram& datagram);

  // Catch-up: a thread of its own asks the server for the archived notes
  // the login has not taken, after Login, after a renewal and every
  // CatchUpInterval seconds, and hands them to MsgRecvHandler like datagrams.
  void StartCatchUp();
  // Stops asking; with join, also waits for the thread to end.
  void StopCatchUp(bool join);
  void WakeCatchUp();
  // The program took notes: a catch-up waiting for room goes on, and notes
  // the full cache dropped are asked for.
  void CacheEmptied();
  // Waits until the cache has room; false when the catch-up is to end.
  bool WaitForCacheRoom(uint64_t generation);
  void CatchUpThread(uint32_t interval_s, uint64_t generation);
  void RunCatchUp(uint64_t generation);

  uint32_t m_hNotifyWnd = 0;
  platform::ComPtr<INoteNetwork> m_pNet;
  // Written by callers (InitNotes, Login), read by the read thread too: the
  // callers write, and the read thread reads, under m_ClientLock.
  mutable std::mutex m_ClientLock;
  ClientMachine m_ClientMach;
  ClientConfig m_ClientCfg;
  std::atomic<uint32_t> m_dwSecureID{0};
  // Whether the last successful Login was an administrator's; ReLogin
  // renews the same kind, with the password in m_ClientMach.
  std::atomic<bool> m_bAdminLogin{false};
  // Orders session renewals and the logout: a request of the read thread
  // that finds its session gone after Logout must not log the user in again
  // behind the program's back, and a renewal under way when Logout comes
  // ends before the logout is sent, so the logout ends it.
  std::mutex m_RenewLock;
  bool m_bLoggedOut = false;  // from Logout to the next Login, under m_RenewLock

  // Written by the read thread when the server answers, read by callers.
  mutable std::mutex m_InfoLock;
  SrvInfo m_SrvInfo;
  std::string m_ServerHost;
  uint32_t m_dwServerIP = 0;

  std::atomic<uint32_t> m_dwMyIP{0};  // read by the read thread too (probes, renewals)
  std::string m_MyIPText;
  std::shared_ptr<platform::Event> m_pDiscovery;
  std::atomic<Search> m_Search{Search::kIdle};
  std::atomic<bool> m_bFound{false};

  CNoteCache m_Cache;
  CSubscribedGroups m_Groups;

  CCatchUpState m_CatchUp;
  std::mutex m_CatchUpLock;
  std::condition_variable m_CatchUpWake;
  std::thread m_CatchUpThread;
  bool m_bCatchUpNow = false;
  bool m_bNoCatchUpServer = false;  // the server ended catch-ups unanswered twice
  std::atomic<bool> m_bCatchUpStop{false};
  // One per login: a run of an earlier login leaves the state alone.
  std::atomic<uint64_t> m_nCatchUpGeneration{0};

  // Delayed ping answers; ended before the network object goes.
  std::mutex m_PingLock;
  struct PingAnswer {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<PingAnswer> m_PingAnswers;
  std::unique_ptr<platform::Event> m_pPingStop;
  bool m_bPingsStopped = false;  // from ShutdownNotes to the next InitNotes
};
