/*
 * Implements VARIANT handling and the byte-only, one-dimensional SAFEARRAY on the C heap.
 * SafeArrayCreate allocates a header and a zeroed data block, and MakeByteArrayVariant fills one
 * and stores it in a VARIANT. VariantClear or SafeArrayDestroy frees both. SafeArrayAccessData and
 * SafeArrayUnaccessData keep a lock count that destruction checks, so a locked array survives a
 * clear.
 */
#include "platform/com/variant.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// The upper bound is computed in 64 bits before narrowing: lower bound 0 with 3 elements gives 2,
// and an empty array gives lLbound - 1, such as -1.
HRESULT GetBound(SAFEARRAY* array, uint32_t dim, int32_t* bound, bool upper) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1 || array->cDims != 1) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = array->rgsabound[0];
  *bound = upper ? static_cast<int32_t>(b.lLbound + static_cast<int64_t>(b.cElements) - 1) : b.lLbound;
  return S_OK;
}

}  // namespace

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->lVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4: break;
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case kByteArray:
      // A locked array fails here, and the variant keeps its type and array because VariantInit is
      // not reached.
      if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr)) return hr;
      break;
    default: return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
  if (vt != VT_UI1 || dims != 1 || !bounds) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  // One byte at least, so an empty array still has data to point at.
  void* data = std::calloc(bounds[0].cElements == 0 ? 1 : bounds[0].cElements, 1);
  // Both blocks are freed if either allocation failed; free of null does nothing.
  if (!array || !data) {
    std::free(array);
    std::free(data);
    return nullptr;
  }
  array->cDims = 1;
  array->cbElements = 1;
  array->pvData = data;
  array->rgsabound[0] = bounds[0];
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lower_bound, uint32_t count) {
  // SAFEARRAYBOUND lists the count before the lower bound.
  SAFEARRAYBOUND bound{count, lower_bound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Each access adds a lock that SafeArrayUnaccessData must take away before the array can be
  // destroyed.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // An unaccess without a matching access is refused rather than letting the count wrap.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
  return GetBound(array, dim, bound, false);
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
  return GetBound(array, dim, bound, true);
}

HRESULT MakeByteArrayVariant(std::span<const uint8_t> bytes, VARIANT* v) {
  if (!v) return E_POINTER;
  VariantInit(v);
  // cElements is 32 bits, so a longer span cannot be described; v is already VT_EMPTY on this
  // failure.
  if (bytes.size() > UINT32_MAX) return E_INVALIDARG;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  // memcpy is skipped for no bytes, where bytes.data() may be null.
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  v->vt = kByteArray;
  v->parray = array;
  return S_OK;
}

HRESULT ReadByteArrayVariant(const VARIANT& v, std::vector<uint8_t>* bytes) {
  if (v.vt != kByteArray) return DISP_E_BADVARTYPE;
  // A byte array with a null array assigns the empty range from null to null.
  const auto* data = v.parray ? static_cast<const uint8_t*>(v.parray->pvData) : nullptr;
  bytes->assign(data, data ? data + v.parray->rgsabound[0].cElements : nullptr);
  return S_OK;
}

}  // namespace platform
