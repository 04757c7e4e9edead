// IQuilladmin ("IQuilladmin Interface"): the administration program's
// operations on the server, class Quilladmin, bound to a logged-in Note with
// InitAdmin. Dual: IDispatch's four methods come first. Same conventions as
// INote.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "shared/quillcore_ids.h"

// Declared only, so InitAdmin can take an INote* without including its header.
class INote;

// Dual like INote: IUnknown's three and IDispatch's four slots come first, so these fifteen
// methods take slots 7 to 21 in declaration order.
class IQuilladmin : public platform::IDispatch {
 public:
  static constexpr platform::IID kIid = platform::GuidOf(kIidIQuilladmin);

  // 7
  virtual platform::HRESULT AddNoteClient(platform::BSTR MachName, platform::BSTR UserName, platform::BSTR Password,
                                          uint32_t dwMachType, uint32_t* lpRetCode) = 0;
  // The Note is kept without an added reference.
  virtual platform::HRESULT InitAdmin(INote* pNoteObj) = 0;
  // Takes no names, only the out code, as DeleteAllGroups does.
  virtual platform::HRESULT DeleteAllClients(uint32_t* lpRetCode) = 0;
  // The machine name comes before the user name here, while SetClientPrefs and GetClientPrefs take
  // the user first.
  virtual platform::HRESULT DeleteNoteClient(platform::BSTR bsMachName, platform::BSTR bsUserName,
                                             uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT AddGroup(platform::BSTR bsGroup, uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT DeleteGroup(platform::BSTR bsDelGroup, uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT DeleteAllGroups(uint32_t* lpRetCode) = 0;
  // lpNumClients and lpRetCode are written like outputs.
  virtual platform::HRESULT GetAllNoteClients(platform::VARIANT* pClientList, uint32_t* lpNumClients,
                                              uint32_t* lpRetCode) = 0;
  virtual platform::HRESULT SetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                           platform::VARIANT* pNewConfig, uint32_t* pdwRetCode) = 0;
  virtual platform::HRESULT GetClientPrefs(platform::BSTR bsUserName, platform::BSTR bsMachName,
                                           platform::VARIANT* pCurrentPrefs, uint32_t* pdwRetCode) = 0;
  // The two server-preference methods have no return code; only the HRESULT tells the outcome.
  virtual platform::HRESULT GetGrpServerPrefs(platform::VARIANT* pSrvPrefs) = 0;
  virtual platform::HRESULT SetGrpServerPrefs(platform::VARIANT* pSrvPrefs) = 0;
  virtual platform::HRESULT GetNoteArchiveSum(platform::VARIANT* pSumParms, platform::VARIANT* pNoteArch,
                                              uint32_t* lpNumNotes, uint32_t* lpRetCode) = 0;
  // The note id is a signed 32-bit value, the same type DeleteNoteArch and INoteServer's archive
  // methods use.
  virtual platform::HRESULT GetNoteDetail(int32_t lNodeID, platform::VARIANT* pArchInfo, platform::VARIANT* pNoteInfo,
                                          platform::VARIANT* pGroupInfo, platform::VARIANT* pUserInfo,
                                          uint32_t* lpRetCode) = 0;
  // 21
  virtual platform::HRESULT DeleteNoteArch(int32_t lNoteID, uint32_t* lpRetCode) = 0;

 protected:
  // Protected: callers release an IQuilladmin through IUnknown instead of deleting it.
  ~IQuilladmin() = default;
};
