/*
 * Parses quillcmd's command line by finding each '-' and acting on the letter after it. -t takes a
 * quoted text, -f a quoted or blank-ended file name, and -u or -g a blank-ended run that is split
 * on semicolons into address entries. CommandLineFromArguments rebuilds that line from the shell's
 * arguments and puts back the quotes the shell removed, so its output can go straight into
 * ParseCommandLine. Any error rejects the whole line with nothing, never with a partial result.
 */
#include "cmd/command_line.h"

#include "platform/text/codepage.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view line, size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

size_t RunEnd(std::string_view line, size_t at) {
  while (at < line.size() && !IsBlank(line[at])) ++at;
  return at;
}

// The parts of a run between semicolons; a last part is kept only when it is
// not empty, so a trailing semicolon adds nothing.
std::vector<std::string_view> SplitRun(std::string_view run) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Each semicolon closes a part, so empty parts between semicolons are kept. For example ";a;;b;"
  // gives "", "a", "", "b", and the final semicolon adds nothing.
  for (size_t semicolon; (semicolon = run.find(';', start)) != std::string_view::npos; start = semicolon + 1)
    parts.push_back(run.substr(start, semicolon - start));
  if (start < run.size()) parts.push_back(run.substr(start));
  return parts;
}

void AddUsers(std::string_view run, CommandLine* result) {
  for (std::string_view part : SplitRun(run)) {
    size_t slash = part.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view user = part.substr(0, slash), machine = part.substr(slash + 1);
    // A user name too long for its field skips only this part. A group name that is too long
    // rejects the whole line instead.
    if (user.size() >= AddressEntry::kNameSize || machine.empty()) continue;
    AddressEntry entry;
    entry.set_type(kAddressUser);
    entry.set_name(user);
    entry.set_machine(machine);
    result->addresses.push_back(entry);
  }
}

bool AddGroups(std::string_view run, CommandLine* result) {
  for (std::string_view group : SplitRun(run)) {
    // A longer name would be cut into another group's.
    if (group.size() >= AddressEntry::kNameSize) return false;
    AddressEntry entry;
    entry.set_type(kAddressGroup);
    entry.set_name(group);
    result->addresses.push_back(entry);
  }
  return true;
}

}  // namespace

std::string CommandLineFromArguments(const std::vector<std::string>& args) {
  std::string line;
  bool text_follows = false;
  for (const std::string& arg : args) {
    std::string ansi = platform::Utf8ToAnsi(arg);
    // text_follows comes from the previous argument, so only the argument right after -t or -T is
    // forced into quotes even when it has no blank.
    bool quote =
        (text_follows || ansi.empty() || ansi.find_first_of(" \t") != std::string::npos) && !ansi.starts_with('"');
    if (!line.empty()) line += ' ';
    line += quote ? '"' + ansi + '"' : ansi;
    text_follows = ansi == "-t" || ansi == "-T";
  }
  return line;
}

bool IsUsageRequest(std::string_view line) { return line.empty() || line.starts_with("-?"); }

std::optional<CommandLine> ParseCommandLine(std::string_view line) {
  CommandLine result;
  size_t at = 0;
  // at is moved past each option's value, so a '-' inside quoted text is not read as an option ("a
  // -x b" stays text). A '-' as the last character ends the loop without error.
  while ((at = line.find('-', at)) != std::string_view::npos && at + 1 < line.size()) {
    char option = line[at + 1];
    // Blanks between the option letter and its value are allowed, so -T   "x" parses.
    at = SkipBlanks(line, at + 2);
    switch (option) {
      case 't':
      case 'T': {
        if (at == line.size() || line[at] != '"') return std::nullopt;
        size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // Text longer than kMaxNoteText is cut rather than rejected: 600 x's give the first 500.
        result.text = std::string(line.substr(at + 1, std::min(close - at - 1, kMaxNoteText)));
        at = close + 1;
        break;
      }
      case 'f':
      case 'F': {
        if (at == line.size()) return std::nullopt;
        size_t start = at, end;
        if (line[at] == '"') {
          start = at + 1;
          end = line.find('"', start);
          if (end == std::string_view::npos) return std::nullopt;
          at = end + 1;
        } else {
          at = end = RunEnd(line, at);
        }
        // Rejects an empty name, as from -f "", and one longer than kMaxFileName: 260 bytes pass
        // and 261 fail.
        if (end == start || end - start > kMaxFileName) return std::nullopt;
        result.file = std::string(line.substr(start, end - start));
        break;
      }
      case 'u':
      case 'U':
      case 'g':
      case 'G': {
        size_t end = RunEnd(line, at);
        // The run's length is checked before it is split into parts: a run of 299 bytes passes and
        // one of 300 fails.
        if (end - at > kMaxArgumentRun) return std::nullopt;
        std::string_view run = line.substr(at, end - at);
        // Set before the parts are checked, so a run whose every part is skipped still marks the
        // line as addressed.
        result.addressed = true;
        if (option == 'u' || option == 'U')
          AddUsers(run, &result);
        else if (!AddGroups(run, &result))
          return std::nullopt;
        at = end;
        break;
      }
      default:
        // Taking an unknown option's words as nothing could leave a post
        // without addresses, and that goes to everybody.
        return std::nullopt;
    }
  }
  // Exactly one of -t and -f must have appeared. A repeated -t or -f simply replaces the earlier
  // value of the same kind.
  if (result.text.has_value() == result.file.has_value()) return std::nullopt;
  return result;
}
