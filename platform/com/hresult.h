// HRESULT: the 32-bit result of COM calls and structured storage. Negative
// values (severity bit set) are failures.
#pragma once

#include <cstdint>

namespace platform {

using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }

// A Windows error code as an HRESULT (facility Win32); 0 stays S_OK.
constexpr HRESULT HResultFromWin32(uint32_t code) {
  return code == 0 ? 0 : MakeHResult(0x80070000 | (code & 0xFFFF));
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);

// Variants and safe arrays.
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000D);

// Activation.
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_OBJNOTREG = MakeHResult(0x800401FB);   // no class object under that cookie
constexpr HRESULT CO_E_OBJISREG = MakeHResult(0x800401FC);    // the class already has a class object
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);  // the library lacks an entry point
constexpr HRESULT HRESULT_MOD_NOT_FOUND = MakeHResult(0x8007007E);  // the library cannot be loaded

// Remote calls.
constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = MakeHResult(0x800706BA);
constexpr HRESULT RPC_S_PROCNUM_OUT_OF_RANGE = MakeHResult(0x800706D1);  // no such method index
constexpr HRESULT RPC_X_NULL_REF_POINTER = MakeHResult(0x800706F4);      // a null out-pointer
constexpr HRESULT RPC_X_BAD_STUB_DATA = MakeHResult(0x800706F7);         // arguments that do not decode

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

}  // namespace platform
