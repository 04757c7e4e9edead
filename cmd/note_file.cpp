#include "cmd/note_file.h"

#include <filesystem>
#include <fstream>

#include "cmd/command_line.h"
#include "platform/text/codepage.h"

namespace {

// UTF-8 text as the code page's; a character cut by the 500-byte limit is
// left out rather than taken as a broken one.
std::optional<std::string> Utf8Text(std::string_view bytes, bool cut_short) {
  for (size_t drop = 0; drop <= (cut_short ? 3u : 0u) && drop <= bytes.size(); ++drop) {
    bool valid = false;
    std::string ansi = platform::Utf8ToAnsi(bytes.substr(0, bytes.size() - drop), &valid);
    if (valid) return ansi;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadNoteFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMaxNoteText, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return Utf8Text(bytes, bytes.size() == kMaxNoteText).value_or(bytes);
}
