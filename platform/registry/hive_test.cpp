/*
 * Checks that Serialize and Parse round-trip values of every kind, and that Parse reads
 * hand-written and UTF-16 files. It also checks that each bad line is reported at its own number
 * while the rest is kept, that random input always round-trips without errors, and that DeleteTree
 * spares siblings.
 */
#include "platform/registry/hive.h"

#include <gtest/gtest.h>

#include <random>

namespace platform {
namespace {

constexpr char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate";

TEST(Hive, TextFormRoundTripsEveryKindOfValue) {
  Hive hive;
  hive.CreateKey(kKey);
  std::vector<uint8_t> long_binary(300);
  for (size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<uint8_t>(i);
  hive.SetValue(kKey, "", RegValue::String("default"));
  // Backslash and quote must be escaped, and the high bytes go through the Windows-1252 to UTF-8
  // conversion and back.
  hive.SetValue(kKey, "Path", RegValue::String("C:\\data\\\"quoted\" \xE9t\xE9"));
  hive.SetValue(kKey, "Port", RegValue::Dword(50782));
  hive.SetValue(kKey, "Empty", RegValue::Binary({}));
  // 300 bytes force the hex list across several continued lines.
  hive.SetValue(kKey, "Record", RegValue::Binary(long_binary));
  // Type 7 has no form of its own and is written as hex(7), with the quote and backslash in its
  // name escaped.
  hive.SetValue(kKey, "Odd\"name\\", RegValue{7, {1, 2, 3}});
  // A newline in the text, a missing terminator and a two-byte dword are each not plain, so they
  // take the hex(1) or hex(4) form.
  hive.SetValue(kKey, "Lines", RegValue{kRegSz, {'a', '\n', 'b', 0}});
  hive.SetValue(kKey, "NoZero", RegValue{kRegSz, {'a'}});
  hive.SetValue(kKey, "ShortDword", RegValue{kRegDword, {1, 2}});

  std::vector<HiveError> errors;
  Hive back = Hive::Parse(hive.Serialize(), &errors);
  // The streamed errors[0] is evaluated only when the check fails, that is, when errors is not
  // empty.
  EXPECT_TRUE(errors.empty()) << errors[0].line << ": " << errors[0].message;
  EXPECT_EQ(back, hive);
}

TEST(Hive, ReadsWhatAdministratorsWrite) {
  // A UTF-8 mark, CRLF endings, a comment, upper-case hex digits and a binary list continued over
  // three lines.
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marrowgate\\quillService]\r\n"
      "\"ConnPortNum\"=dword:0000C5DE\r\n"
      "\"ServerConfig\"=hex:31,32,\\\r\n"
      "  33,\\\r\n"
      "  34\r\n"
      "@=\"x\"\r\n";
  std::vector<HiveError> errors;
  Hive hive = Hive::Parse(text, &errors);
  EXPECT_TRUE(errors.empty());
  // Key and value names in a different case from the file's still match.
  const std::string key = "hkey_local_machine\\software\\MARROWGATE\\quillservice";
  ASSERT_NE(hive.FindValue(key, "connportnum"), nullptr);
  EXPECT_EQ(*hive.FindValue(key, "CONNPORTNUM"), RegValue::Dword(0xC5DE));
  EXPECT_EQ(*hive.FindValue(key, "ServerConfig"), RegValue::Binary({'1', '2', '3', '4'}));
  EXPECT_EQ(*hive.FindValue(key, ""), RegValue::String("x"));
  // The intermediate key exists because CreateKey made it, and it keeps the case the file gave it.
  EXPECT_EQ(hive.SubKeys("HKEY_LOCAL_MACHINE\\SOFTWARE"), std::vector<std::string>{"Marrowgate"});
}

TEST(Hive, ReadsUtf16FilesAsRegeditExportsThem) {
  std::string utf8 = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"\xC3\xA9\"\n";
  std::string utf16 = "\xFF\xFE";
  // Each character of this ASCII text is followed by a zero byte, giving UTF-16 little-endian
  // after the mark.
  for (unsigned char c : std::string("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"")) {
    utf16.push_back(static_cast<char>(c));
    utf16.push_back('\0');
  }
  // Ends the text with one more character, the closing quote and the newline, two bytes each.
  utf16 += std::string("\xE9\0\"\0\n\0", 6);
  std::vector<HiveError> errors;
  Hive hive = Hive::Parse(utf16, &errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(*hive.FindValue("HKEY_LOCAL_MACHINE\\A", "N"), RegValue::String("\xE9"));
}

struct BadLine {
  std::string line;
  const char* why;
};

class HiveBadInput : public ::testing::TestWithParam<BadLine> {};

// Each bad line is reported at its own line number, and the values around it
// are still read.
TEST_P(HiveBadInput, IsReportedAndSkipped) {
  const std::string text = std::string("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"Before\"=dword:1\n") +
                           GetParam().line + "\n\"After\"=dword:2\n";
  std::vector<HiveError> errors;
  Hive hive = Hive::Parse(text, &errors);
  ASSERT_EQ(errors.size(), 1u) << GetParam().why;
  EXPECT_EQ(errors[0].line, 4);
  EXPECT_EQ(*hive.FindValue("HKEY_LOCAL_MACHINE\\K", "Before"), RegValue::Dword(1));
  // After must survive, showing that the bad line did not swallow what follows.
  EXPECT_NE(hive.FindValue("HKEY_LOCAL_MACHINE\\K", "After"), nullptr) << GetParam().why;
}

// The binary junk case holds a NUL, so it fails on that check rather than on its syntax.
INSTANTIATE_TEST_SUITE_P(
    Cases, HiveBadInput,
    ::testing::Values(BadLine{"\"A\"=\"bad \\n escape\"", "unknown escape"},
                      BadLine{"\"A\"=\"no end", "unterminated text"},
                      BadLine{"\"A=dword:1", "unterminated name"},
                      BadLine{"\"A\"=dword:123456789", "dword too long"},
                      BadLine{"\"A\"=dword:xyz", "dword not hex"},
                      BadLine{"\"A\"=hex:1,2g", "bad hex byte"},
                      BadLine{"\"A\"=hex(zz):01", "bad hex type"},
                      BadLine{"\"A\"=\"x\" trailing", "junk after text"},
                      BadLine{"\"A\" dword:1", "missing ="},
                      BadLine{"\"A\"=-", "deletion"},
                      BadLine{"\"A\"=\"\xC3(\"", "invalid UTF-8"},
                      BadLine{std::string("\x01\x02\x03\x00\xFF\xFE", 6), "binary junk"},
                      BadLine{"garbage", "not a value"}));

TEST(Hive, BadKeysLoseOnlyTheirOwnValues) {
  const std::string text =
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:1\n"
      "[HKEY_LOCAL_MACHINE\\\\B]\n\"y\"=dword:2\n"
      "[-HKEY_LOCAL_MACHINE\\C]\n"
      "[HKEY_LOCAL_MACHINE\\D\n"
      "[HKEY_LOCAL_MACHINE\\E]\n\"z\"=hex:01,\\";  // file ends inside a continued value
  std::vector<HiveError> errors;
  Hive hive = Hive::Parse(text, &errors);
  std::vector<int> lines;
  for (const HiveError& e : errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 4, 5, 6, 8}));  // header, bad key, its value, deletion, no ']', cut value
  EXPECT_NE(hive.FindValue("HKEY_LOCAL_MACHINE\\A", "x"), nullptr);
  EXPECT_TRUE(hive.HasKey("HKEY_LOCAL_MACHINE\\E"));
}

TEST(Hive, RandomBytesNeverBreakTheReader) {
  std::mt19937 rng(42);
  // The format's punctuation, keywords and hex digits make near-valid lines likely. The NUL is
  // appended separately because a string literal would end at it.
  std::string alphabet = "[]\\\"=@:,;hexdwor0123456789abcdef\n\r \t\xFF\xC3";
  alphabet.push_back('\0');
  for (int round = 0; round < 2000; ++round) {
    // Odd rounds start with the header, and rounds divisible by 3 use fully random bytes instead
    // of the alphabet.
    std::string text = round % 2 ? "Windows Registry Editor Version 5.00\n" : "";
    int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i)
      text.push_back(round % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng()));
    std::vector<HiveError> errors;
    Hive hive = Hive::Parse(text, &errors);
    std::vector<HiveError> again;
    // Whatever was read must write out and read back equal, without a single error.
    EXPECT_EQ(Hive::Parse(hive.Serialize(), &again), hive);
    EXPECT_TRUE(again.empty());
  }
}

TEST(Hive, TreesAreDeletedWithoutTheirSiblings) {
  Hive hive;
  // In folded order the sibling with a space sorts before every key below A, since a space sorts
  // before a backslash.
  for (const char* k : {"HKEY_LOCAL_MACHINE\\A\\B\\C", "HKEY_LOCAL_MACHINE\\A B", "HKEY_LOCAL_MACHINE\\AB"})
    hive.CreateKey(k);
  EXPECT_TRUE(hive.DeleteTree("hkey_local_machine\\a"));
  EXPECT_FALSE(hive.HasKey("HKEY_LOCAL_MACHINE\\A\\B\\C"));
  EXPECT_TRUE(hive.HasKey("HKEY_LOCAL_MACHINE\\A B"));
  EXPECT_TRUE(hive.HasKey("HKEY_LOCAL_MACHINE\\AB"));
  // The tree is gone, so a second deletion reports false.
  EXPECT_FALSE(hive.DeleteTree("HKEY_LOCAL_MACHINE\\A"));
}

}  // namespace
}  // namespace platform
