// Not built yet: every method of Quilladmin answers E_NOTIMPL until its
// behaviour is written.
#include "engine/quilladmin.h"

using platform::BSTR;
using platform::E_NOTIMPL;
using platform::HRESULT;
using platform::VARIANT;


// Every argument is ignored and lpRetCode is never written, so a caller that reads the server code
// after this E_NOTIMPL sees whatever it put there itself.
HRESULT CQuilladmin::AddNoteClient(BSTR, BSTR, BSTR, uint32_t, uint32_t*) { return E_NOTIMPL; }
// No Note is stored, so nothing is bound to the object and no connection or machine information is
// read.
HRESULT CQuilladmin::InitAdmin(INote*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteAllClients(uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteNoteClient(BSTR, BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::AddGroup(BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteGroup(BSTR, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteAllGroups(uint32_t*) { return E_NOTIMPL; }
// The list, the count and the code are all left as the caller passed them; only the HRESULT tells
// the caller that nothing was listed.
HRESULT CQuilladmin::GetAllNoteClients(VARIANT*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::SetClientPrefs(BSTR, BSTR, VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetClientPrefs(BSTR, BSTR, VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetGrpServerPrefs(VARIANT*) { return E_NOTIMPL; }
HRESULT CQuilladmin::SetGrpServerPrefs(VARIANT*) { return E_NOTIMPL; }
// Both arrays stay untouched, and so do the count and the code.
HRESULT CQuilladmin::GetNoteArchiveSum(VARIANT*, VARIANT*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::GetNoteDetail(int32_t, VARIANT*, VARIANT*, VARIANT*, VARIANT*, uint32_t*) { return E_NOTIMPL; }
HRESULT CQuilladmin::DeleteNoteArch(int32_t, uint32_t*) { return E_NOTIMPL; }
