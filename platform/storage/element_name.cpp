#include "platform/storage/element_name.h"

#include <array>
#include <cstdint>

#include "platform/text/codepage.h"

namespace platform {
namespace {

// UTF-16 code units of the 256 Windows-1252 characters, all inside the basic
// plane, decoded once from their UTF-8 form.
const std::array<char16_t, 256>& AnsiUnits() {
  static const std::array<char16_t, 256> units = [] {
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
      std::string u = AnsiToUtf8(std::string(1, static_cast<char>(b)));
      auto low6 = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(u[i]) & 0x3F); };
      unsigned lead = static_cast<uint8_t>(u[0]);
      unsigned cp = u.size() == 1   ? lead
                    : u.size() == 2 ? ((lead & 0x1F) << 6) | low6(1)
                                    : ((lead & 0x0F) << 12) | (low6(1) << 6) | low6(2);
      table[b] = static_cast<char16_t>(cp);
    }
    return table;
  }();
  return units;
}

// Upper case of the letters Windows-1252 has, the inverse of AnsiToLower, so
// that names equal without regard to case also sort as one.
char16_t UpperCase(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  switch (c) {
    case 0x0161: return 0x0160;
    case 0x0153: return 0x0152;
    case 0x017E: return 0x017D;
    case 0x00FF: return 0x0178;
    default: return c;
  }
}

}  // namespace

bool IsValidElementName(std::string_view name) {
  if (name.empty() || name.size() > 31) return false;
  return name.find_first_of(std::string_view("/\\:!\0", 5)) == std::string_view::npos;
}

std::u16string AnsiToDiskName(std::string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (char c : name) out.push_back(AnsiUnits()[static_cast<uint8_t>(c)]);
  return out;
}

std::string DiskNameToAnsi(std::u16string_view name) {
  std::string bytes;
  for (char16_t c : name) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return Utf8ToAnsi(Utf16LeToUtf8(bytes));
}

int CompareDiskNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperCase(a[i]), y = UpperCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace platform
