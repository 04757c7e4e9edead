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
#include <utility>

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

// Owns one BSTR and frees it exactly once: when the owner goes away or
// takes another. Move-only, so no copy can free it a second time.
class Bstr {
 public:
  Bstr() = default;
  // A BSTR of Windows-1252 text (null when memory runs out).
  explicit Bstr(std::string_view ansi) : text_(AnsiToBstr(ansi)) {}
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }
  std::string ansi() const { return BstrToAnsi(text_); }
  // For a BSTR* out-parameter: frees what the owner held; the callee
  // stores a BSTR that the owner then frees.
  BSTR* Receive() {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }

 private:
  BSTR text_ = nullptr;
};

}  // namespace platform
