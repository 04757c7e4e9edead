// NoteServer: the class behind INoteServer in Quillet Service. Its objects
// work on the running server's stores and network, which the service hands
// over once they have started and takes back before they stop; calls that
// arrive outside that time fail with E_FAIL.
//
// Every login gets a session identifier of its own. Administrative methods
// are served only to a session of an administrator login with the right
// password; a user's own record, login and subscriptions also to that
// user's session. A login's address is the address its call comes from.
#pragma once

#include <cstdint>

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "server/engine/server_net.h"
#include "server/storage/server_storage.h"
#include "shared/com/note_server_interface.h"

// The class object of NoteServer, for registration with the COM runtime.
platform::IClassFactory* NoteServerClassObject();

class CNoteServer : public platform::ComObject<INoteServer> {
 public:
  // What every object works on. Attach before registering the class object;
  // Detach waits for calls in progress to end.
  static void Attach(CServerStorage& storage, IServerNet& net);
  static void Detach();

  HRESULT Login(const ClientMachine* pClientMach, int32_t bAdminConsole, ClientConfig* pClientCfg, uint32_t* lpRetCode,
                uint32_t* lpSecureID) override;
  HRESULT LogOut(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) override;
  HRESULT CheckForNotes(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) override;
  HRESULT AddGroup(const ClientMachine* pClientMach, uint32_t dwSecureID, const TeamquillName* pGroupName,
                   uint32_t* lpRetCode) override;
  HRESULT DeleteGroup(const ClientMachine* pClientMach, uint32_t dwSecureID, const TeamquillName* pDelGroup,
                      uint32_t* lpRetCode) override;
  HRESULT DeleteAllGroups(uint32_t dwSecureID, uint32_t* lpRetCode) override;
  HRESULT AddNoteClient(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) override;
  HRESULT DeleteNoteClient(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) override;
  HRESULT DeleteAllClients(uint32_t dwSecureID, uint32_t* lpRetCode) override;
  HRESULT SetClientCfg(const ClientMachine* pClientMach, uint32_t dwSecureID, const ClientConfig* pClinetCfg,
                       uint32_t* lpRetCode) override;
  HRESULT GetClientCfg(const ClientMachine* pClientMach, uint32_t dwSecureID, ClientConfig** pClinetCfg,
                       uint32_t* lpRetCode) override;
  HRESULT UserGroupSubscribe(const ClientMachine* pClientMach, const TeamquillName* pGroupName, uint32_t dwSecureID,
                             uint32_t* lpRetCode) override;
  HRESULT UserGroupUnSubscribe(const ClientMachine* pClientMach, const TeamquillName* pGroupName, uint32_t dwSecureID,
                               uint32_t* lpRetCode) override;
  HRESULT GetServerPrefs(GrpServerPrefs** pServerPrefs) override;
  HRESULT SetServerPrefs(const GrpServerPrefs* pNewServerPrefs) override;
  HRESULT TestStub(platform::VARIANT* pArg1, platform::VARIANT* pArg2) override;
  HRESULT DeleteNoteArchive(uint32_t dwSecureID, int32_t lNoteID, uint32_t* lpRetCode) override;
  HRESULT GetNoteArchDetail(uint32_t dwSecureID, int32_t lNoteID, platform::VARIANT* pArchHdr,
                            platform::VARIANT* pNoteHdr, platform::VARIANT* pGroupHdr, platform::VARIANT* pUserHrd,
                            uint32_t* lpRetCode) override;
  HRESULT GetServerNetInfo(SrvInfo** pServerInfo, uint32_t* lpRetCode) override;
};
