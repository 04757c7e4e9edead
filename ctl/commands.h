// quillctl's commands, each described once: its name, whether it needs
// --admin, the fewest arguments it takes, its help and what runs it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

class Session;
struct Options;

struct Command {
  std::string_view name;
  bool needs_admin;
  size_t arguments;
  const char* help;  // what `quillctl COMMAND --help` prints
  // Runs the command on an open session; returns the exit status.
  int (*run)(Session& session, const Options& options);
};

// The program's help: what `quillctl --help` prints.
extern const char kUsage[];

// Every command, in the order the help lists them.
std::span<const Command> Commands();
// The command of that name, or null.
const Command* FindCommand(std::string_view name);
