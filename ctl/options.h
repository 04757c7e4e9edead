// quillctl's command line: options, then a command and its arguments. Parsing
// looks only at the arguments it is given; it runs nothing.
#pragma once

#include <string>
#include <vector>

struct Command;

struct Options {
  std::string user, machine, password_file, log;
  bool admin = false, multicast = true, verbose = false, json = false;
  std::string command;
  std::vector<std::string> args;
};

// What a command line asks for.
struct Invocation {
  enum Kind { kRun, kHelp, kVersion, kUsageError };
  Kind kind = kRun;
  Options options;
  // kRun: the command to run; kUsageError: the command whose help the error
  // points to, or null when none is known yet.
  const Command* command = nullptr;
  std::string text;  // kHelp: the help to print; kUsageError: what is wrong
};

// args: the arguments after the program's name. user and machine: who logs
// in unless --user or --machine says otherwise. -h or --help anywhere asks
// for the help of the command before it (the program's help if none);
// --version asks for the version before a command only. After the command,
// --json is an option and everything else its arguments.
Invocation ParseArguments(const std::vector<std::string>& args, const std::string& user, const std::string& machine);
