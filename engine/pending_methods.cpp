// Not built yet: every method of Note and Quilladmin answers E_NOTIMPL
// until its behaviour is written. MsgRecvHandler receives the network
// object's datagrams and, for now, does nothing with them.
#include "engine/note.h"
#include "engine/quilladmin.h"

using platform::BSTR;
using platform::E_NOTIMPL;
using platform::HRESULT;
using platform::VARIANT;

HRESULT CNote::InitNotes(uint32_t, BSTR, BSTR, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT CNote::ShutdownNotes() { return E_NOTIMPL; }
HRESULT CNote::MsgRecvHandler(VARIANT*) { return E_NOTIMPL; }
HRESULT CNote::Login(BSTR, BSTR, BSTR, int32_t, int32_t*) { return E_NOTIMPL; }
HRESULT CNote::GetConnectionInfo(BSTR*, uint32_t*, INoteNetwork**) { return E_NOTIMPL; }
HRESULT CNote::Logout() { return E_NOTIMPL; }
HRESULT CNote::GroupSubscribe(BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GroupUnSubscribe(BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GetMachineInfo(BSTR*, BSTR*, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::ReLogin(uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GetAllGroups(uint32_t*, uint32_t*, VARIANT*) { return E_NOTIMPL; }
HRESULT CNote::GetMySubscribedGroups(uint32_t*, uint32_t*, VARIANT*) { return E_NOTIMPL; }
HRESULT CNote::GetSubscribedGroups(BSTR, BSTR, uint32_t*, uint32_t*, VARIANT*) { return E_NOTIMPL; }
HRESULT CNote::GetNotes(VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::BroadcastNote(VARIANT*, VARIANT*, int32_t, int32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GetMyPrefSettings(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::SetMyPrefSettings(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::TestFuncStubb(VARIANT*, VARIANT*) { return E_NOTIMPL; }
HRESULT CNote::GetActiveUsers(VARIANT*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GetGroupUsers(BSTR, VARIANT*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GroupUserSubscribe(BSTR, BSTR, BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CNote::GroupUserUnSubscribe(BSTR, BSTR, BSTR, uint32_t*) { return E_NOTIMPL; }

HRESULT CQuilladmin::AddNoteClient(BSTR, BSTR, BSTR, uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::InitAdmin(INote*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteAllClients(uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteNoteClient(BSTR, BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::AddGroup(BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteGroup(BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteAllGroups(uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetAllNoteClients(VARIANT*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::SetClientPrefs(BSTR, BSTR, VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetClientPrefs(BSTR, BSTR, VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetGrpServerPrefs(VARIANT*) { return E_NOTIMPL; }
HRESULT CQuilladmin::SetGrpServerPrefs(VARIANT*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetNoteArchiveSum(VARIANT*, VARIANT*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetNoteDetail(int32_t, VARIANT*, VARIANT*, VARIANT*, VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteNoteArch(int32_t, uint32_t*) { return E_NOTIMPL; }
