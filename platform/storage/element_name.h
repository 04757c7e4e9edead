// Element names: what callers may use, how names are stored in the file
// (UTF-16) and the order in which siblings are kept there.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A name callers may create: 1 to 31 Windows-1252 characters, none of them
// '/', '\', ':', '!' or a zero byte.
bool IsValidElementName(std::string_view name);

// The stored form of a Windows-1252 name, and back. A stored character that
// Windows-1252 lacks reads as '?'.
std::u16string AnsiToDiskName(std::string_view name);
std::string DiskNameToAnsi(std::u16string_view name);

// The order of siblings in the file: shorter names first, names of one length
// by their upper-case characters. 0 means the same name.
int CompareDiskNames(std::u16string_view a, std::u16string_view b);

}  // namespace platform
