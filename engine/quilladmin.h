// CQuilladmin, class Quilladmin: the administrator's operations on the
// server, bound to a logged-in Note.
#pragma once

#include <functional>
#include <string>

#include "platform/com/dispatch.h"
#include "shared/com/note_interface.h"
#include "shared/com/note_network_interface.h"
#include "shared/com/note_server_interface.h"
#include "shared/com/quilladmin_interface.h"

// Every server operation reports the server's own result code through its last uint32_t*, apart
// from the server-preference pair, while the HRESULT tells whether the call could be made; all of
// them depend on InitAdmin having bound a Note.
class CQuilladmin : public platform::DualComObject<IQuilladmin> {
 public:
  // A new object is unbound: no Note, an empty host, session 0.
  CQuilladmin() = default;

  platform::HRESULT AddNoteClient(platform::BSTR MachName, platform::BSTR UserName, platform::BSTR Password,
                                  uint32_t dwMachType, uint32_t* lpRetCode) override;
  platform::HRESULT InitAdmin(INote* pNoteObj) override;
  platform::HRESULT DeleteAllClients(uint32_t* lpRetCode) override;
  platform::HRESULT DeleteNoteClient(platform::BSTR bsMachName, platform::BSTR bsUserName,
                                     uint32_t* lpRetCode) override;
  platform::HRESULT AddGroup(platform::BSTR bsGroup, uint32_t* lpRetCode) override;
  platform::HRESULT DeleteGroup(platform::BSTR bsDelGroup, uint32_t* lpRetCode) override;
  platform::HRESULT DeleteAllGroups(uint32_t* lpRetCode) override;
  platform::HRESULT GetAllNoteClients(platform::VARIANT* pClientList, uint32_t* lpNumClients,
                                      uint32_t* lpRetCode) override;
  platform::HRESULT SetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName, platform::VARIANT* pNewConfig,
                                   uint32_t* pdwRetCode) override;
  platform::HRESULT GetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                   platform::VARIANT* pCurrentPrefs, uint32_t* pdwRetCode) override;
  platform::HRESULT GetGrpServerPrefs(platform::VARIANT* pSrvPrefs) override;
  platform::HRESULT SetGrpServerPrefs(platform::VARIANT* pSrvPrefs) override;
  platform::HRESULT GetNoteArchiveSum(platform::VARIANT* pSumParms, platform::VARIANT* pNoteArch,
                                      uint32_t* lpNumNotes, uint32_t* lpRetCode) override;
  platform::HRESULT GetNoteDetail(int32_t lNodeID, platform::VARIANT* pArchInfo, platform::VARIANT* pNoteInfo,
                                  platform::VARIANT* pGroupInfo, platform::VARIANT* pUserInfo,
                                  uint32_t* lpRetCode) override;
  platform::HRESULT DeleteNoteArch(int32_t lNoteID, uint32_t* lpRetCode) override;

 private:
  // Calls the server object; with `renew`, a refused session (2000) renews
  // the bound Note's login and calls once more.
  platform::HRESULT Call(const std::function<platform::HRESULT(INoteServer*, uint32_t, uint32_t*)>& call,
                         uint32_t* code, bool renew = true);
  // Asks the bound Note to log in again and yields the new session through *session.
  bool Renew(uint32_t* session);
  // Runs a list request identified by `code` and hands the entries back as a byte array, with
  // their number in *count and the request's status in *status.
  platform::HRESULT List(uint8_t code, platform::VARIANT* list, uint32_t* count, uint32_t* status);

  // Nothing here calls AddRef or Release on it.
  INote* m_pNote = nullptr;  // no reference: the program keeps the Note alive
  // The server host in ANSI, read at InitAdmin and used for every server object.
  std::string m_ServerHost;
  // The session sent with every request; both Call and List overwrite it when a renewal succeeds.
  uint32_t m_dwSecureID = 0;
  // The network object taken from the Note's connection info, used only by List's connection
  // requests.
  INoteNetwork* m_pNet = nullptr;
  // The admin's own machine, user and address; the address also chooses the source of the
  // connections to the server.
  ClientMachine m_ClientMach;
};
