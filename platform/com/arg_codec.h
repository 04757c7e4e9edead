// How each kind of argument is laid out inside call and return frames
// (rpc_wire.h), little-endian:
//
//   u32, i32                 4 bytes
//   record, in or **out      u8 1 and the record's bytes, or u8 0 for null
//   record, *out             the record's bytes (the caller's memory is filled)
//   BSTR                     u32 character count, 0xFFFFFFFF for null, then
//                            the UTF-16 characters
//   VARIANT                  u16 vt, then: nothing for VT_EMPTY and VT_NULL;
//                            i32 for VT_I4; a BSTR for VT_BSTR; for
//                            VT_ARRAY | VT_UI1 u32 count (0xFFFFFFFF for no
//                            array) and the bytes
//
// Every count is checked against the bytes that are left in the frame before
// anything is allocated, so a frame can never make the reader allocate more
// than it holds.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/rpc_wire.h"
#include "platform/com/variant.h"

namespace platform {

// A fixed-size record that crosses in its exact byte layout: FixedRecord<N>
// and the classes derived from it. Records that come back through a
// pointer-to-pointer live in task-allocator memory, so they must need no
// destructor.
template <typename R>
concept WireRecord = std::is_default_constructible_v<R> && std::is_trivially_destructible_v<R> &&
                     R::kSize > 0 && requires(R r, const R c) {
                       { r.bytes() } -> std::convertible_to<std::span<uint8_t, R::kSize>>;
                       { c.bytes() } -> std::convertible_to<std::span<const uint8_t, R::kSize>>;
                     };

// bytes is null for a null record pointer.
void PutOptionalRecord(WireWriter& w, const uint8_t* bytes, size_t size);
// False for malformed data; *bytes is empty for a null record.
bool GetOptionalRecord(WireReader& r, size_t size, std::span<const uint8_t>* bytes);

void PutBstr(WireWriter& w, BSTR text);
// A new BSTR in *text (null for a null one); false for malformed data (and
// when memory runs out), *text then untouched.
bool GetBstr(WireReader& r, BSTR* text);

// DISP_E_BADVARTYPE for a type that cannot cross.
HRESULT PutVariant(WireWriter& w, const VARIANT& v);
// *v (whatever it held is not freed) gets a new value; false for malformed
// data, *v then untouched.
bool GetVariant(WireReader& r, VARIANT* v);

}  // namespace platform
