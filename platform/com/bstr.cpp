/*
 * Allocates each BSTR as one malloc block holding a 4-byte byte count, the UTF-16 characters and a
 * zero terminator, and hands out a pointer just past the count. Header steps back to that count:
 * SysStringLen divides it by two and SysFreeString frees from there.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/text/codepage.h"

namespace platform {
namespace {

constexpr uint32_t kMaxLength = 1u << 30;

// The byte count sits in the four bytes before the first character.
uint32_t* Header(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // The limit keeps length * 2 within the 32-bit byte count stored in the header.
  if (length > kMaxLength) return nullptr;
  const size_t bytes = size_t{length} * sizeof(OLECHAR);
  // For length 3 the block is 4 + 6 + 2 = 12 bytes: header, characters and terminator.
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  *block = static_cast<uint32_t>(bytes);
  BSTR result = reinterpret_cast<BSTR>(block + 1);
  if (text) std::memcpy(result, text, bytes);
  else std::memset(result, 0, bytes);
  result[length] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}

uint32_t SysStringLen(BSTR text) { return text ? *Header(text) / sizeof(OLECHAR) : 0; }

BSTR AnsiToBstr(std::string_view ansi) {
  std::u16string wide = AnsiToUtf16(ansi);
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string BstrToAnsi(BSTR text) { return Utf16ToAnsi(std::u16string_view(text, SysStringLen(text))); }

}  // namespace platform
