// BSTR: a counted UTF-16 string, as automation interfaces pass text.
//
// A BSTR points at its first character; its length is kept with it (so it
// may hold zero characters inside) and a zero character follows the last.
// The null BSTR is valid everywhere and reads as the empty string, but a
// caller may tell it apart from an allocated empty one. Every BSTR comes
// from the Sys* functions and goes back through SysFreeString; a method that
// returns one through BSTR* hands it to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A copy of the zero-terminated text; null for null text or when memory
// runs out.
BSTR SysAllocString(const OLECHAR* text);
// A string of length characters copied from text, or zero-filled when text
// is null; null when memory runs out or length is beyond 2^30.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
// Frees a BSTR; null is ignored.
void SysFreeString(BSTR text);
// The number of characters; 0 for null.
uint32_t SysStringLen(BSTR text);

// A BSTR of Windows-1252 text; null when memory runs out.
BSTR AnsiToBstr(std::string_view ansi);
// The Windows-1252 form ('?' for what it lacks); "" for null.
std::string BstrToAnsi(BSTR text);

}  // namespace platform
