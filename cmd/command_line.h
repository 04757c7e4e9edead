// Quillcmd's command line: `-t "text" | -f file [-u user/mach;...] [-g group;...]`,
// each option letter in either case. Parsing only looks at the text it is
// given; reading the file is left to the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/wire/request.h"

constexpr size_t kMaxNoteText = 500;
constexpr size_t kMaxFileName = 260;
// The longest run of users or groups taken after -u or -g.
constexpr size_t kMaxArgumentRun = 299;

struct CommandLine {
  std::optional<std::string> text;  // -t, at most kMaxNoteText bytes
  std::optional<std::string> file;  // -f
  // Users (type 1) and groups (type 2) in command-line order.
  std::vector<AddressEntry> addresses;
  // True when -u or -g appeared, even if none of its parts was valid.
  bool addressed = false;
};

// The command line as this program would have received it whole: the
// arguments in the code page, separated by blanks. The shell has taken off
// the quotes, so the note text (the argument after -t or -T), an empty
// argument and one holding a blank go back between double quotes, unless
// they already begin with one.
std::string CommandLineFromArguments(const std::vector<std::string>& args);

// True for an empty command line or one beginning with -?.
bool IsUsageRequest(std::string_view line);

// The options of the command line; nothing when it is invalid: an unknown
// option, a text not between double quotes, a missing or over-long file
// name, a user or group run longer than kMaxArgumentRun, a group name longer
// than its field, or not exactly one of text and file. User parts without
// '/', with no machine, or with a user name longer than its field are
// skipped; machine names are cut to their field.
std::optional<CommandLine> ParseCommandLine(std::string_view line);
