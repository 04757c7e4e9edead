// VARIANT and the one-dimensional SAFEARRAY of bytes: the form in which
// automation interfaces pass lists, records and datagrams.
//
// The layer knows these variant types: VT_EMPTY, VT_NULL, VT_I4, VT_BSTR and
// VT_ARRAY | VT_UI1 (a byte array). A VARIANT owns what it holds:
// VariantClear frees it. Safe arrays hold bytes only (element size 1) and
// have one dimension; those made here have lower bound 0.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

namespace platform {

using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_ARRAY = 0x2000;

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;  // bytes per element
  uint32_t cLocks;      // SafeArrayAccessData calls not yet undone
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int32_t lVal;      // VT_I4
    BSTR bstrVal;      // VT_BSTR
    SAFEARRAY* parray; // VT_ARRAY | VT_UI1
  };
};

// Makes v VT_EMPTY without looking at what it held.
void VariantInit(VARIANT* v);
// Frees what v holds and makes it VT_EMPTY. DISP_E_BADVARTYPE (v left as it
// is) for a type the layer does not know; DISP_E_ARRAYISLOCKED for an array
// whose data is being accessed.
HRESULT VariantClear(VARIANT* v);

// A byte array of bounds[0]; only vt VT_UI1 with one dimension is made.
// Null otherwise or when memory runs out. The bytes start zeroed.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lower_bound, uint32_t count);
// Frees the array and its bytes; null is ignored. DISP_E_ARRAYISLOCKED
// while its data is being accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Gives the bytes and locks the array until SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
uint32_t SafeArrayGetDim(SAFEARRAY* array);
// Bounds of dimension dim (1-based); DISP_E_BADINDEX for any other.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);

// *v (whatever it held is not freed) becomes a byte array holding bytes.
HRESULT MakeByteArrayVariant(std::span<const uint8_t> bytes, VARIANT* v);
// The bytes of a byte-array variant; DISP_E_BADVARTYPE for any other type.
// A byte array without array reads as no bytes.
HRESULT ReadByteArrayVariant(const VARIANT& v, std::vector<uint8_t>* bytes);

// Owns one VARIANT, most often a byte array, and clears it exactly once:
// when the owner goes away. Move-only, so no copy can free it a second time.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  // A byte array of bytes. No bytes leave it VT_EMPTY, as a call that takes
  // an optional list expects; so does running out of memory.
  explicit Variant(std::span<const uint8_t> bytes) : Variant() {
    if (!bytes.empty()) MakeByteArrayVariant(bytes, &v_);
  }
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  Variant& operator=(Variant&& other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  ~Variant() { VariantClear(&v_); }

  // For a call that reads the variant or fills it in place.
  VARIANT* get() { return &v_; }
  // For an out-parameter, which the callee overwrites without freeing:
  // clears what the owner held first.
  VARIANT* Receive() {
    VariantClear(&v_);
    return &v_;
  }
  const VARIANT& value() const { return v_; }
  // Hands what it holds to the caller, leaving VT_EMPTY.
  VARIANT Detach() {
    VARIANT held = v_;
    VariantInit(&v_);
    return held;
  }
  // The bytes of a byte array; none for any other type.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    ReadByteArrayVariant(v_, &out);
    return out;
  }

 private:
  VARIANT v_;
};

}  // namespace platform
