// The ANSI code page: every single-byte text of the system is Windows-1252.
// Programs convert to and from Unicode (UTF-8) only at their edges: files
// meant for people, command lines, windows.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts Windows-1252 text to UTF-8. Bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same C1 code points,
// as Windows does, so every byte string survives a round trip.
std::string AnsiToUtf8(std::string_view ansi);

// Converts UTF-8 to Windows-1252. A character that Windows-1252 lacks becomes
// '?'. Returns false in *valid (when given) if the input was not well-formed
// UTF-8; each bad byte then becomes '?'.
std::string Utf8ToAnsi(std::string_view utf8, bool* valid = nullptr);

// Converts Windows-1252 text to UTF-16, one code unit per byte (undefined
// bytes as in AnsiToUtf8).
std::u16string AnsiToUtf16(std::string_view ansi);

// Converts UTF-16 to Windows-1252. A character that Windows-1252 lacks (any
// character outside the basic plane, an unpaired surrogate) becomes one '?'.
std::string Utf16ToAnsi(std::u16string_view text);

// Appends one Unicode code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Converts UTF-16LE bytes (without byte-order mark) to UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

// Lower-case form of a Windows-1252 character (A-Z, the accented capitals,
// and the letters 0x8A, 0x8C, 0x8E, 0x9F).
char AnsiToLower(char c);

// Names of users, machines, groups and registry keys compare without regard
// to case. Returns <0, 0, >0 like strcmp.
int AnsiCompareNoCase(std::string_view a, std::string_view b);

inline bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
  return AnsiCompareNoCase(a, b) == 0;
}

// The first max_chars characters of a text (all of it when shorter), as a
// text field of max_chars + 1 bytes keeps it.
inline std::string AnsiPrefix(std::string_view text, size_t max_chars) {
  return std::string(text.substr(0, max_chars));
}

// The case-folded form of a name, for use as a map key.
std::string AnsiFoldCase(std::string_view text);

}  // namespace platform
