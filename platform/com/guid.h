// GUIDs: the 128-bit identifiers of classes (CLSID), interfaces (IID) and
// type libraries, in their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}" and their 16-byte binary form.
//
// The binary form is data1 (32 bits), data2, data3 (16 bits each), all
// little-endian, then the eight bytes of data4 as they are; that is the form
// in which a GUID crosses the wire.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

using IID = Guid;
using CLSID = Guid;

constexpr size_t kGuidTextSize = 38;
constexpr size_t kGuidBinarySize = 16;

namespace guid_detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Reached only when a GUID literal does not parse: it stops the compilation.
void InvalidGuidLiteral();
}  // namespace guid_detail

// Reads the registry form, braces required, hex digits of either case.
// Nothing for any other text.
constexpr std::optional<Guid> ParseGuid(std::string_view text) {
  if (text.size() != kGuidTextSize || text.front() != '{' || text.back() != '}') return std::nullopt;
  // Dashes at 9, 14, 19 and 24; hex digits everywhere else inside the braces.
  uint8_t bytes[16] = {};
  size_t digit = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = guid_detail::HexDigit(text[i]);
    if (v < 0) return std::nullopt;
    bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] << 4 | v);
    ++digit;
  }
  Guid g;
  g.data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  g.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (size_t i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

// A GUID written in the source, checked when compiling:
//   static constexpr IID kIid = GuidOf("{...}");
consteval Guid GuidOf(std::string_view text) {
  std::optional<Guid> g = ParseGuid(text);
  if (!g) guid_detail::InvalidGuidLiteral();
  return *g;
}

// The registry form, upper-case hex digits.
std::string FormatGuid(const Guid& guid);

// The binary form at buf[offset, offset + 16).
void PutGuid(std::span<uint8_t> buf, size_t offset, const Guid& guid);
Guid GetGuid(std::span<const uint8_t> buf, size_t offset);

}  // namespace platform
