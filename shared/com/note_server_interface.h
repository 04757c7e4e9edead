// INoteServer: the interface of Quillet Service's class NoteServer, through
// which client programs log in and out and administrators manage users,
// groups, memberships, server preferences and the archive. Results come in
// *lpRetCode; the HRESULT is S_OK or E_FAIL.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "shared/note_server_ids.h"
#include "shared/records/client_config.h"
#include "shared/records/note_server_records.h"

// lpRetCode values.
enum NoteServerCode : uint32_t {
  // The success codes are 0, 10, 11 and 200; the failure codes run from 1001 and from 2000.
  kNsDone = 0,
  kNsGroupAdded = 10,
  kNsGroupDeleted = 11,
  kNsConfigDone = 200,
  kNsGroupExists = 1001,
  kNsNoSuchGroup = 1002,
  kNsGroupRequestRefused = 1003,
  kNsSubscribeFailed = 1006,
  kNsUnsubscribeFailed = 1007,
  kNsGroupListFull = 1008,
  // Codes from 2000 up are the ones INote's LoginRefusalCode recovers from a refused Login's
  // HRESULT. kNsWrongPassword (2010, or 0x7DA) travels as 0x800407DA and reads back as 2010, while
  // a code below 2000, such as 1001, reads back as 0.
  kNsWrongSession = 2000,
  kNsUnknownUser = 2001,
  kNsUserListFull = 2002,
  kNsCheckForNotes = 2003,
  kNsAlreadyLoggedIn = 2004,
  kNsUserNotAdded = 2005,
  kNsUserNotDeleted = 2006,
  kNsWrongPassword = 2010,
  kNsNotAdministrator = 2011,
};

// Derived from IUnknown only, so its methods take vtable slots 3 to 21 in the order declared here;
// reordering them breaks the numbering that the marshaler in note_server_interface.cpp uses.
class INoteServer : public platform::IUnknown {
 public:
  static constexpr platform::IID kIid = platform::GuidOf(kIidINoteServer);
  using HRESULT = platform::HRESULT;

  // The only method that hands out a secure id; the others take one as dwSecureID.
  // DeleteAllGroups, DeleteAllClients, DeleteNoteArchive and GetNoteArchDetail take no
  // ClientMachine.
  virtual HRESULT Login(const ClientMachine* pClientMach, int32_t bAdminConsole, ClientConfig* pClientCfg,
                        uint32_t* lpRetCode, uint32_t* lpSecureID) = 0;
  virtual HRESULT LogOut(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT CheckForNotes(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT AddGroup(const ClientMachine* pClientMach, uint32_t dwSecureID, const TeamquillName* pGroupName,
                           uint32_t* lpRetCode) = 0;
  virtual HRESULT DeleteGroup(const ClientMachine* pClientMach, uint32_t dwSecureID, const TeamquillName* pDelGroup,
                              uint32_t* lpRetCode) = 0;
  virtual HRESULT DeleteAllGroups(uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT AddNoteClient(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT DeleteNoteClient(const ClientMachine* pClientMach, uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT DeleteAllClients(uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT SetClientCfg(const ClientMachine* pClientMach, uint32_t dwSecureID, const ClientConfig* pClinetCfg,
                               uint32_t* lpRetCode) = 0;
  virtual HRESULT GetClientCfg(const ClientMachine* pClientMach, uint32_t dwSecureID, ClientConfig** pClinetCfg,
                               uint32_t* lpRetCode) = 0;
  // The group comes before the secure id, unlike in AddGroup and DeleteGroup; callers that pass
  // arguments by position must keep this order.
  virtual HRESULT UserGroupSubscribe(const ClientMachine* pClientMach, const TeamquillName* pGroupName,
                                     uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  virtual HRESULT UserGroupUnSubscribe(const ClientMachine* pClientMach, const TeamquillName* pGroupName,
                                       uint32_t dwSecureID, uint32_t* lpRetCode) = 0;
  // Neither preference method takes a secure id or a return code; the HRESULT is their only
  // result.
  virtual HRESULT GetServerPrefs(GrpServerPrefs** pServerPrefs) = 0;
  virtual HRESULT SetServerPrefs(const GrpServerPrefs* pNewServerPrefs) = 0;
  virtual HRESULT TestStub(platform::VARIANT* pArg1, platform::VARIANT* pArg2) = 0;
  virtual HRESULT DeleteNoteArchive(uint32_t dwSecureID, int32_t lNoteID, uint32_t* lpRetCode) = 0;
  virtual HRESULT GetNoteArchDetail(uint32_t dwSecureID, int32_t lNoteID, platform::VARIANT* pArchHdr,
                                    platform::VARIANT* pNoteHdr, platform::VARIANT* pGroupHdr,
                                    platform::VARIANT* pUserHrd, uint32_t* lpRetCode) = 0;
  virtual HRESULT GetServerNetInfo(SrvInfo** pServerInfo, uint32_t* lpRetCode) = 0;

 protected:
  // Protected, so an INoteServer pointer cannot be deleted directly; its lifetime goes through
  // IUnknown's reference counting.
  ~INoteServer() = default;
};

// Makes INoteServer cross between processes; both the server and its
// clients register it once before any activation.
void RegisterNoteServerMarshaler();
