/*
 * Tests ParseArguments with "ann" and "pc1" as the login's defaults. A table of command lines
 * gives each one's kind, its error or first help line, and the command it names. A second test
 * checks every Options field for options placed before and after the command. A third walks
 * Commands() and checks that each entry's help starts with a usage line built from needs_admin and
 * its name, and that the program's usage lists it.
 */
#include "ctl/options.h"

#include <gtest/gtest.h>

#include "ctl/commands.h"

namespace {

using Args = std::vector<std::string>;

// Fixing the defaults lets the expectations name "ann" and "pc1".
Invocation Parse(const Args& args) { return ParseArguments(args, "ann", "pc1"); }

TEST(QuillctlOptions, ParsesTheTableOfCases) {
  // text and command default to empty, so version cases and errors that name no command list only
  // the arguments and the kind.
  struct Case {
    Args args;
    Invocation::Kind kind;
    std::string text = {};     // the error, or the help's first line
    std::string command = {};  // the command run, or whose help an error points to
  } cases[] = {
      {{}, Invocation::kUsageError, "no command given"},
      {{"--version"}, Invocation::kVersion},
      {{"--verbose", "--version", "bogus"}, Invocation::kVersion},
      {{"--help"}, Invocation::kHelp, "Usage: quillctl [OPTION]... COMMAND [ARG]..."},
      {{"-h", "post"}, Invocation::kHelp, "Usage: quillctl [OPTION]... COMMAND [ARG]..."},
      {{"post", "-h"},
       Invocation::kHelp,
       "Usage: quillctl [OPTION]... post [-u USER/MACHINE]... [-g GROUP]... [TEXT]..."},
      {{"bogus", "--help"}, Invocation::kHelp, "Usage: quillctl [OPTION]... COMMAND [ARG]..."},
      {{"users", "--help"}, Invocation::kHelp, "Usage: quillctl --admin [OPTION]... users"},
      {{"--user"}, Invocation::kUsageError, "--user needs a value"},
      {{"--log"}, Invocation::kUsageError, "--log needs a value"},
      {{"--json", "watch"}, Invocation::kUsageError, "unknown option '--json'"},
      {{"-u", "ann/pc1", "post"}, Invocation::kUsageError, "unknown option '-u'"},
      {{"bogus"}, Invocation::kUsageError, "unknown command 'bogus'"},
      {{"--admin", "bogus", "x"}, Invocation::kUsageError, "unknown command 'bogus'"},
      {{"users"}, Invocation::kUsageError, "users needs --admin", "users"},
      {{"note", "5"}, Invocation::kUsageError, "note needs --admin", "note"},
      {{"join"}, Invocation::kUsageError, "join needs an argument", "join"},
      {{"--admin", "delete-note"}, Invocation::kUsageError, "delete-note needs an argument", "delete-note"},
      {{"--admin", "user-prefs"}, Invocation::kUsageError, "user-prefs needs an argument", "user-prefs"},
      {{"watch", "--version"}, Invocation::kRun, "", "watch"},
      {{"post"}, Invocation::kRun, "", "post"},
      {{"--admin", "server-prefs"}, Invocation::kRun, "", "server-prefs"},
      {{"--admin", "--admin", "users", "extra"}, Invocation::kRun, "", "users"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined line labels any failure with the case's command line, plus a trailing space.
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    Invocation got = Parse(c.args);
    EXPECT_EQ(got.kind, c.kind);
    // Help texts run over several lines, so only the first line is compared, up to the first '\n'.
    std::string text = got.kind == Invocation::kHelp ? got.text.substr(0, got.text.find('\n')) : got.text;
    EXPECT_EQ(text, c.text);
    // A null command compares as "", so a case expecting no command needs no fourth field.
    EXPECT_EQ(got.command ? std::string(got.command->name) : "", c.command);
  }
}

// Options before "note" set fields, while the "--user x" after it must land in args.
TEST(QuillctlOptions, OptionsBeforeTheCommandArgumentsAfterIt) {
  Invocation got = Parse({"--user", "bob", "--machine", "pc2", "--admin", "--password-file", "pw", "--log",
                          "engine.log", "--verbose", "--no-multicast", "note", "--user", "x", "--json", "5"});
  ASSERT_EQ(got.kind, Invocation::kRun);
  const Options& o = got.options;
  EXPECT_EQ(o.user, "bob");
  EXPECT_EQ(o.machine, "pc2");
  EXPECT_EQ(o.password_file, "pw");
  EXPECT_EQ(o.log, "engine.log");
  EXPECT_TRUE(o.admin && o.verbose && o.json);
  EXPECT_FALSE(o.multicast);
  EXPECT_EQ(o.command, "note");
  EXPECT_EQ(o.args, (Args{"--user", "x", "5"})) << "after the command, only --json is an option";

  // After the command, "-u" is an argument; before it, the same word is an unknown option.
  Options plain = Parse({"post", "-u", "cid/pc3", "hello"}).options;
  EXPECT_EQ(plain.user, "ann") << "this login's name, unless --user says otherwise";
  EXPECT_EQ(plain.machine, "pc1");
  EXPECT_FALSE(plain.admin || plain.verbose || plain.json);
  EXPECT_TRUE(plain.multicast);
  EXPECT_EQ(plain.args, (Args{"-u", "cid/pc3", "hello"}));
}

TEST(QuillctlOptions, EachCommandsHelpAgreesWithItsEntry) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(std::string(command.name));
    // Two entries with one name would make FindCommand return the same address for both, so one of
    // them would fail here.
    EXPECT_EQ(FindCommand(command.name), &command) << "names are unique";
    std::string help = command.help;
    // For users, which needs --admin, this builds "Usage: quillctl --admin [OPTION]... users", as
    // the table's help case expects.
    std::string usage = std::string("Usage: quillctl ") + (command.needs_admin ? "--admin " : "") + "[OPTION]... " +
                        std::string(command.name);
    EXPECT_EQ(help.substr(0, usage.size()), usage);
    // Two spaces before the name and one after match only a listing line, so "delete-note" does
    // not count as listing "note".
    EXPECT_NE(std::string(kUsage).find("  " + std::string(command.name) + " "), std::string::npos)
        << "the program's help lists it";
  }
}

}  // namespace
