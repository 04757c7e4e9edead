// Arbitrary bytes as a command line: the parser ends, stays inside the text
// and gives only values that fit their fields, group names never cut.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cmd/command_line.h"

namespace {

bool Separates(char c) { return c == ';' || c == ' ' || c == '\t'; }

// True when name stands in line as a whole part of a group run: behind the
// option letter or a separator, before a separator or the end.
bool StandsWhole(std::string_view line, const std::string& name) {
  for (size_t at = line.find(name, 2); at != std::string_view::npos; at = line.find(name, at + 1)) {
    size_t end = at + name.size();
    bool after_option = line[at - 2] == '-' && (line[at - 1] == 'g' || line[at - 1] == 'G');
    if ((Separates(line[at - 1]) || after_option) && (end == line.size() || Separates(line[end]))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // A command line, like every argument it is made of, ends at its first NUL.
  line = line.substr(0, line.find('\0'));
  std::optional<CommandLine> options = ParseCommandLine(line);
  if (!options) return 0;
  if (options->text.has_value() == options->file.has_value()) std::abort();
  if (options->text && options->text->size() > kMaxNoteText) std::abort();
  if (options->file && (options->file->empty() || options->file->size() > kMaxFileName)) std::abort();
  for (const AddressEntry& entry : options->addresses) {
    bool fits = entry.type() == kAddressGroup  ? StandsWhole(line, entry.name())
                : entry.type() == kAddressUser ? !entry.machine().empty() && line.find(entry.name() + "/") != line.npos
                                               : false;
    if (!fits) std::abort();
  }
  return 0;
}
