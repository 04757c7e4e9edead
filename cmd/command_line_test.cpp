/*
 * Tests quillcmd's command-line handling. A table of lines checks the parser, and other tests
 * cover the addressed flag, the usage check, and rebuilding a line from shell arguments, including
 * UTF-8 to code-page conversion. A fixture writes files into a ScopedMachine folder to check
 * ReadNoteFile's 500-byte cut and its failures. For valid rows the test compares the text or file
 * and the addresses as short strings; for invalid rows it only checks that parsing gives nothing.
 */
#include "cmd/command_line.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cmd/note_file.h"
#include "platform/testing/scoped_machine.h"

namespace {

// An address as "u:user/machine" or "g:group".
std::vector<std::string> Addresses(const CommandLine& options) {
  std::vector<std::string> out;
  for (const AddressEntry& e : options.addresses)
    out.push_back(e.type() == kAddressUser ? "u:" + e.name() + "/" + e.machine() : "g:" + e.name());
  return out;
}

// One row of the table. When valid is false, only the absence of a result is checked and the other
// fields are ignored.
struct ParseCase {
  std::string line;
  bool valid;
  std::string text_or_file = {};  // the text, or "file:" and the file name
  std::vector<std::string> addresses = {};
};

TEST(CommandLineTest, ParsesTheTableOfCases) {
  // Strings sized for the field edges: a50 fits a name field and a51 does not, m45 comes back cut
  // to 40 as a machine name, and t600 is over the 500-byte text limit.
  const std::string a50(50, 'a'), a51(51, 'a'), m45(45, 'm'), t600(600, 'x');
  // The rows cover each rejection that the header lists and each place where input is cut or
  // skipped instead. For example "joe;ann/;bob/pc4" keeps only bob/pc4, because joe has no slash
  // and ann has no machine.
  const ParseCase cases[] = {
      {R"(-t "hello" -u joe/pc1;ann/pc2 -g sales)", true, "hello", {"u:joe/pc1", "u:ann/pc2", "g:sales"}},
      {"-t hello -g sales", false},
      {R"(-t "hello -g sales)", false},
      {R"(-t "a" -f note.txt)", false},
      {"-g staff", false},
      {R"(-t "x" -G staff)", true, "x", {"g:staff"}},
      {R"(-T   "x" -U joe;ann/;bob/pc4)", true, "x", {"u:bob/pc4"}},
      {"-t \"" + t600 + "\" -g a", true, std::string(500, 'x'), {"g:a"}},
      {R"(-t "a -x b" -g a)", true, "a -x b", {"g:a"}},
      {R"(-t "x" -g ;a;;b;)", true, "x", {"g:", "g:a", "g:", "g:b"}},
      {"-t \"x\" -u " + a51 + "/pc1;joe/" + m45, true, "x", {"u:joe/" + std::string(40, 'm')}},
      {"-t \"x\" -u " + a50 + "/pc1", true, "x", {"u:" + a50 + "/pc1"}},
      {"-t \"x\" -g " + a50, true, "x", {"g:" + a50}},
      {"-t \"x\" -g " + a51, false},
      {"-t \"x\" -g " + std::string(299, 'g'), false},  // a name longer than its field
      {"-t \"x\" -u " + std::string(299, 'u'), true, "x", {}},
      {"-t \"x\" -u " + std::string(300, 'u'), false},
      {"-f note.txt -g a", true, "file:note.txt", {"g:a"}},
      {R"(-F "my note.txt" -g a)", true, "file:my note.txt", {"g:a"}},
      {"-f", false},
      {R"(-f "my note.txt)", false},
      {R"(-f "")", false},
      {"-f " + std::string(260, 'f'), true, "file:" + std::string(260, 'f'), {}},
      {"-f " + std::string(261, 'f'), false},
      {R"(-t "x" -x staff)", false},
      {R"(-t "x" - g staff)", false},
      {R"(-t "x" -)", true, "x", {}},
  };
  for (const ParseCase& c : cases) {
    // Only the first 80 characters go into the trace, because some generated lines run to hundreds
    // of bytes.
    SCOPED_TRACE(c.line.substr(0, 80));
    std::optional<CommandLine> options = ParseCommandLine(c.line);
    // ASSERT_EQ ends the whole test at the first mismatch, so the rows after a failing one are not
    // run.
    ASSERT_EQ(options.has_value(), c.valid);
    if (!c.valid) continue;
    // A file result gets the prefix "file:" so that one string can be compared for either kind.
    // The value "(none)" matches no expected text.
    std::string got = options->file ? "file:" + *options->file : options->text.value_or("(none)");
    EXPECT_EQ(got, c.text_or_file);
    EXPECT_EQ(Addresses(*options), c.addresses);
  }
}

TEST(CommandLineTest, KnowsWhenAddressesWereAskedFor) {
  // "-u joe" has no slash, so no address is kept, yet addressed is true. "-g ;" gives one group
  // with an empty name.
  EXPECT_TRUE(ParseCommandLine(R"(-t "x" -u joe)")->addressed);
  EXPECT_TRUE(ParseCommandLine(R"(-t "x" -g ;)")->addressed);
  EXPECT_FALSE(ParseCommandLine(R"(-t "x")")->addressed);
}

TEST(CommandLineTest, UsageIsAskedForByAnEmptyLineOrDashQuestionMark) {
  EXPECT_TRUE(IsUsageRequest(""));
  EXPECT_TRUE(IsUsageRequest("-?"));
  EXPECT_TRUE(IsUsageRequest("-? -t \"x\""));
  // -? counts only at the very start of the line.
  EXPECT_FALSE(IsUsageRequest("-t \"x\" -?"));
}

// What the shell hands over becomes the line the parser expects.
TEST(CommandLineTest, RebuildsTheLineFromArguments) {
  // Each pair is the arguments as the shell would pass them, then the line expected back.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-t", "hello", "-u", "joe/pc1;ann/pc2", "-g", "sales"}, R"(-t "hello" -u joe/pc1;ann/pc2 -g sales)"},
      {{"-T", "Build done", "-G", "staff"}, R"(-T "Build done" -G staff)"},
      {{"-t", R"("quoted")"}, R"(-t "quoted")"},
      {{"-t", ""}, R"(-t "")"},
      {{"-f", "my note.txt"}, R"(-f "my note.txt")"},
      {{"-f", "note.txt"}, "-f note.txt"},
      {{"-t", "caf\xC3\xA9"}, "-t \"caf\xE9\""},
      {{"-?"}, "-?"},
      {{}, ""},
  };
  for (const auto& [args, line] : cases) EXPECT_EQ(CommandLineFromArguments(args), line);
  // Round trip: the rebuilt line parses back to the text, blank included.
  EXPECT_EQ(ParseCommandLine(CommandLineFromArguments({"-t", "two words", "-g", "staff"}))->text, "two words");
}

class QuillcmdNoteFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned for reading.
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  // A folder of its own: another build's run of this test may be writing
  // beside it.
  platform::testing::ScopedMachine machine_;
  // Members are initialised in declaration order, so machine_ must stay declared above path_,
  // which uses its root.
  std::string path_ = machine_.root() + "/quillcmd_note.txt";
};

TEST_F(QuillcmdNoteFileTest, TakesTheFirst500BytesInTheCodePage) {
  EXPECT_EQ(ReadNoteFile(Write(std::string(600, 'x'))), std::string(500, 'x'));
  EXPECT_EQ(ReadNoteFile(Write("caf\xC3\xA9\n")), "caf\xE9\n");
  EXPECT_EQ(ReadNoteFile(Write("caf\xE9")), "caf\xE9") << "a file in the code page is taken as it is";
  // 499 bytes plus a 2-byte character is 501 bytes. The 500-byte read ends after the character's
  // first byte, and ReadNoteFile drops that byte, keeping 499.
  EXPECT_EQ(ReadNoteFile(Write(std::string(499, 'x') + "\xC3\xA9")), std::string(499, 'x'))
      << "a character cut at 500 bytes is left out";
}

TEST_F(QuillcmdNoteFileTest, AFileThatCannotBeReadGivesNothing) {
  EXPECT_EQ(ReadNoteFile(path_ + ".missing"), std::nullopt);
  // The machine root is a directory, which ReadNoteFile turns down before it tries to open it.
  EXPECT_EQ(ReadNoteFile(machine_.root()), std::nullopt);
}

}  // namespace
