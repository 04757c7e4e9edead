// The note text that -f names.
#pragma once

#include <optional>
#include <string>

// The first 500 bytes of the file (opened for reading only), as the note's
// text; nothing when it cannot be opened or read. A file in UTF-8, as text
// files here are, is turned into the code page; any other is taken as it is.
std::optional<std::string> ReadNoteFile(const std::string& path);
