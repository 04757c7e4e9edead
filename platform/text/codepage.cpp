/*
 * Converts text between Windows-1252 bytes, UTF-8 and UTF-16, and folds its case for comparisons
 * made without regard to case. Two private helpers map one byte to a code point and back: only
 * bytes 0x80-0x9F go through the 32-entry table, and every other byte is its own code point. The
 * public conversions walk their input one unit at a time and write UTF-8 through AppendUtf8 or
 * bytes directly. Anything they cannot map becomes '?', or U+FFFD for a lone surrogate in
 * UTF-16LE. AnsiToLower's fixed offsets serve both the comparison and the fold used for map keys.
 */
#include "platform/text/codepage.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// Unicode code points of Windows-1252 bytes 0x80-0x9F.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t AnsiToCodePoint(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return kHighControls[b - 0x80];
  return b;
}

// Inverse of AnsiToCodePoint; -1 when no byte of the code page gives cp.
int CodePointToAnsi(char32_t cp) {
  // Code points 0x80-0x9F are not returned as they stand, because those bytes mean the table's
  // characters; they are matched only by the linear search below.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

// Picks the shortest form by range and puts the high bits in the lead byte, e.g. U+00E9 gives
// 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads little-endian pairs of bytes; a trailing odd byte is dropped because the loop needs both
// bytes of a unit.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t cp = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
    // A high surrogate followed by a low one joins with it, e.g. 0xD83D then 0xDE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600, and the extra unit is skipped.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      char32_t lo = static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint8_t>(bytes[i + 3]) << 8;
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    // A high surrogate without its low partner, or a lone low surrogate, ends up here, and the
    // unit after it is read on its own.
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

// Each sequence is decoded to a code point, checked, and mapped through CodePointToAnsi; only
// malformed input clears *valid, while unmappable characters do not.
std::string Utf8ToAnsi(std::string_view utf8, bool* valid) {
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::string out;
  out.reserve(utf8.size());
  bool ok = true;
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    // The lead byte gives the count of continuation bytes; a stray continuation byte or a byte of
    // 0xF8 or above gives -1.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2
              : (b & 0xF8) == 0xF0 ? 3 : -1;
    // There must be room for all continuation bytes before the end of the input, or the lead byte
    // alone is bad.
    bool good = extra >= 0 && utf8.size() - i > static_cast<size_t>(extra);
    char32_t cp = 0;
    if (good) {
      // Keeps the payload bits of the lead byte: 0x7F, 0x3F, 0x1F or 0x0F for 0-3 extra bytes. The
      // bits these masks keep beyond the payload are zero for any lead byte accepted above.
      cp = b & (0x7F >> extra);
      for (int k = 1; good && k <= extra; ++k) {
        uint8_t c = static_cast<uint8_t>(utf8[i + k]);
        good = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3F);
      }
      // kMin rejects over-long forms (a two-byte form of a value under 0x80, for example), and
      // values beyond Unicode or in the surrogate range are rejected too.
      good = good && cp >= kMin[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    // Only one byte is consumed on error, so the following bytes are examined afresh. A three-byte
    // lead with just one byte left before the end gives two '?'.
    if (!good) {
      ok = false;
      out.push_back('?');
      ++i;
      continue;
    }
    int a = CodePointToAnsi(cp);
    out.push_back(a < 0 ? '?' : static_cast<char>(a));
    i += extra + 1;
  }
  if (valid) *valid = ok;
  return out;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi) out.push_back(static_cast<char16_t>(AnsiToCodePoint(static_cast<uint8_t>(c))));
  return out;
}

// A surrogate pair is consumed whole and gives one '?'. A lone surrogate finds no byte in
// CodePointToAnsi and also gives '?'.
std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) ++i;
    int a = pair ? -1 : CodePointToAnsi(u);
    out.push_back(a < 0 ? '?' : static_cast<char>(a));
  }
  return out;
}

// ASCII capitals and 0xC0-0xDE move up 32, except 0xD7. 0x8A, 0x8C and 0x8E move up 16, and 0x9F
// goes to 0xFF; for example 0xC9 gives 0xE9. Every other byte is unchanged.
char AnsiToLower(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<char>(b + 16);
  if (b == 0x9F) return static_cast<char>(0xFF);
  return c;
}

// Compares the folded bytes as unsigned values, so bytes at 0x80 and above sort after ASCII; "abc"
// against "ABD" meets 0x63 < 0x64 and gives -1.
int AnsiCompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(AnsiToLower(a[i]));
    uint8_t y = static_cast<uint8_t>(AnsiToLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal common parts the shorter text sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Uses the same fold as AnsiCompareNoCase, so names that compare equal give the same key.
std::string AnsiFoldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AnsiToLower(c);
  return out;
}

}  // namespace platform
