/*
 * Writes COM argument values into wire frames and reads them back, each Put paired with a Get for
 * the same layout. Null BSTRs and missing byte arrays use the count 0xFFFFFFFF. Readers record
 * malformed input in the WireReader itself, and each Get checks r.failed() before reporting
 * success, so one bad read fails the whole value.
 */
#include "platform/com/arg_codec.h"

#include <cstring>

namespace platform {
namespace {

constexpr uint32_t kNullCount = 0xFFFFFFFF;
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

}  // namespace

void PutOptionalRecord(WireWriter& w, const uint8_t* bytes, size_t size) {
  w.U8(bytes ? 1 : 0);
  if (bytes) w.Bytes(std::span(bytes, size));
}

bool GetOptionalRecord(WireReader& r, size_t size, std::span<const uint8_t>* bytes) {
  uint8_t present = r.U8();
  // A flag other than 0 or 1 marks the data malformed; reading goes on, but the r.failed() check
  // decides the result.
  if (present > 1) r.Fail();
  *bytes = present == 1 ? r.Bytes(size) : std::span<const uint8_t>();
  return !r.failed();
}

void PutBstr(WireWriter& w, BSTR text) {
  if (!text) {
    w.U32(kNullCount);
    return;
  }
  const uint32_t length = SysStringLen(text);
  w.U32(length);
  // The loop stops once w.fits() turns false, so a long string does not keep writing into a full
  // writer.
  for (uint32_t i = 0; i < length && w.fits(); ++i) w.U16(text[i]);
}

bool GetBstr(WireReader& r, BSTR* text) {
  const uint32_t length = r.U32();
  if (r.failed()) return false;
  if (length == kNullCount) {
    *text = nullptr;
    return true;
  }
  // Each character takes two bytes, so with 5 bytes left at most 2 characters can be read; the
  // check runs before any allocation.
  if (length > r.remaining() / 2) {
    r.Fail();
    return false;
  }
  // Null text gives a zero-filled string of the right length, which the loop below overwrites
  // character by character.
  BSTR result = SysAllocStringLen(nullptr, length);
  if (!result) {
    r.Fail();
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) result[i] = r.U16();
  *text = result;
  return true;
}

HRESULT PutVariant(WireWriter& w, const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: w.U16(v.vt); return S_OK;
    case VT_I4:
      w.U16(v.vt);
      w.I32(v.lVal);
      return S_OK;
    case VT_BSTR:
      w.U16(v.vt);
      PutBstr(w, v.bstrVal);
      return S_OK;
    case kByteArray:
      w.U16(v.vt);
      if (!v.parray) {
        w.U32(kNullCount);
      } else {
        // Only the element count of the first dimension is sent, read from rgsabound[0].
        const uint32_t count = v.parray->rgsabound[0].cElements;
        w.U32(count);
        w.Bytes(std::span(static_cast<const uint8_t*>(v.parray->pvData), count));
      }
      return S_OK;
    default: return DISP_E_BADVARTYPE;
  }
}

bool GetVariant(WireReader& r, VARIANT* v) {
  // The value is built in a local, so *v is left untouched on every path that returns false.
  VARIANT result;
  VariantInit(&result);
  result.vt = r.U16();
  switch (result.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I4: result.lVal = r.I32(); break;
    case VT_BSTR:
      if (!GetBstr(r, &result.bstrVal)) return false;
      break;
    case kByteArray: {
      const uint32_t count = r.U32();
      // A failed count read also takes this branch; the r.failed() test after the switch then
      // returns false.
      if (r.failed() || count == kNullCount) {
        result.parray = nullptr;
        break;
      }
      std::span<const uint8_t> bytes = r.Bytes(count);
      if (r.failed()) return false;
      result.parray = SafeArrayCreateVector(VT_UI1, 0, count);
      if (!result.parray) {
        r.Fail();
        return false;
      }
      // The copy is skipped for a zero count, where the span's data pointer may be null.
      if (count) std::memcpy(result.parray->pvData, bytes.data(), count);
      break;
    }
    // An unknown vt marks the reader failed, which makes the function return false below.
    default: r.Fail();
  }
  if (r.failed()) return false;
  *v = result;
  return true;
}

}  // namespace platform
