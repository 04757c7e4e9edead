/*
 * Turns quillctl's argument list into an Invocation in one left-to-right pass. Until a command
 * word appears, options fill the Options fields. The first word without a leading dash becomes the
 * command, and after it only --json is an option while every other word is appended to its
 * arguments. Help and version requests return at once. Otherwise the command is looked up after
 * the loop and checked for --admin and for enough arguments.
 */
#include "ctl/options.h"

#include <utility>

#include "ctl/commands.h"

namespace {

// Turns invocation into the usage error.
Invocation& UsageError(Invocation& invocation, std::string error, const Command* command = nullptr) {
  // command stays null when the error comes before any command is known, so no command's help is
  // pointed to.
  invocation.kind = Invocation::kUsageError;
  invocation.command = command;
  invocation.text = std::move(error);
  return invocation;
}

}  // namespace

// user and machine are only defaults, overwritten by --user or --machine before the command.
Invocation ParseArguments(const std::vector<std::string>& args, const std::string& user, const std::string& machine) {
  Invocation invocation;
  Options& o = invocation.options;
  o.user = user;
  o.machine = machine;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A value option takes the next word only when one exists; otherwise it falls to the "needs a
    // value" branch, as {"--user"} does.
    bool has_next = i + 1 < args.size();
    // Checked before help and only while no command is set: {"--verbose","--version","bogus"}
    // returns kVersion before "bogus" is seen, while {"watch","--version"} keeps it as an
    // argument.
    if (arg == "--version" && o.command.empty()) {
      invocation.kind = Invocation::kVersion;
      return invocation;
    }
    // FindCommand gets an empty name or an unknown one here, and both give null, so
    // {"bogus","--help"} prints the program's usage.
    if (arg == "-h" || arg == "--help") {
      const Command* command = FindCommand(o.command);
      invocation.kind = Invocation::kHelp;
      invocation.text = command ? command->help : kUsage;
      return invocation;
    }
    // Once a command is set, words such as --user become the command's arguments.
    if (!o.command.empty()) {
      if (arg == "--json")
        o.json = true;
      else
        o.args.push_back(arg);
    } else if (arg == "--user" && has_next)
      o.user = args[++i];
    else if (arg == "--machine" && has_next)
      o.machine = args[++i];
    else if (arg == "--password-file" && has_next)
      o.password_file = args[++i];
    else if (arg == "--log" && has_next)
      o.log = args[++i];
    else if (arg == "--admin")
      o.admin = true;
    else if (arg == "--verbose")
      o.verbose = true;
    else if (arg == "--no-multicast")
      o.multicast = false;
    else if (arg == "--user" || arg == "--machine" || arg == "--password-file" || arg == "--log")
      return UsageError(invocation, arg + " needs a value");
    else if (arg.starts_with("-"))
      return UsageError(invocation, "unknown option '" + arg + "'");
    else
      o.command = arg;
  }
  // The checks run in this order, so {"--admin","bogus","x"} reports the unknown command rather
  // than anything about its arguments.
  if (o.command.empty()) return UsageError(invocation, "no command given");
  const Command* command = FindCommand(o.command);
  if (!command) return UsageError(invocation, "unknown command '" + o.command + "'");
  // The command is passed so that the error can point to that command's help.
  if (command->needs_admin && !o.admin) return UsageError(invocation, o.command + " needs --admin", command);
  // Only a shortfall is refused; extra arguments pass, as {"--admin","--admin","users","extra"}
  // does.
  if (o.args.size() < command->arguments) return UsageError(invocation, o.command + " needs an argument", command);
  invocation.command = command;
  return invocation;
}
