/*
 * Checks the Windows-1252 conversions and folding through round trips of byte values 1-255,
 * unmappable and malformed input, and letter pairs.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage, EveryAnsiByteSurvivesUtf8RoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  bool valid = false;
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all), &valid), all);
  EXPECT_TRUE(valid);
  EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\u20AC\u00E9");
}

TEST(CodePage, UnmappableAndMalformedUtf8BecomeQuestionMarks) {
  bool valid = true;
  // The middle character is well-formed UTF-8 that the code page lacks: it becomes '?' but valid
  // stays true.
  EXPECT_EQ(Utf8ToAnsi("a\u4E2Db", &valid), "a?b");
  EXPECT_TRUE(valid);
  // Each entry fails one of Utf8ToAnsi's checks, so at least one '?' appears and valid ends false.
  for (const char* bad : {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
    EXPECT_NE(Utf8ToAnsi(std::string("x") + bad, &valid).find('?'), std::string::npos) << bad;
    EXPECT_FALSE(valid) << bad;
  }
}

TEST(CodePage, Utf16RoundTripAndUnmappableCharacters) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(all)), all);
  EXPECT_EQ(AnsiToUtf16("\x80\xE9"), u"\u20AC\u00E9");
  // A character outside the basic plane is one '?', as is an unpaired surrogate.
  EXPECT_EQ(Utf16ToAnsi(u"a\u4E2D\U0001F600b"), "a??b");
  // The high surrogate is followed by 'y', so it pairs with nothing, and the final low surrogate
  // stands alone: each gives '?'.
  EXPECT_EQ(Utf16ToAnsi(std::u16string{u'x', char16_t(0xD800), u'y', char16_t(0xDC00)}), "x?y?");
}

TEST(CodePage, CaseFoldingCoversWindows1252Letters) {
  EXPECT_TRUE(AnsiEqualNoCase("Administrator", "ADMINISTRATOR"));
  EXPECT_TRUE(AnsiEqualNoCase("\xC9t\xE9", "\xE9T\xC9"));   // Été
  EXPECT_TRUE(AnsiEqualNoCase("\x8A\x9F", "\x9A\xFF"));     // Š Ÿ
  // 0xD7 is the one byte in 0xC0-0xDE that AnsiToLower leaves as it is.
  EXPECT_FALSE(AnsiEqualNoCase("\xD7", "\xF7"));            // × is not ÷
  EXPECT_LT(AnsiCompareNoCase("abc", "ABD"), 0);
  // The common three letters are equal, so the longer text is greater.
  EXPECT_GT(AnsiCompareNoCase("abcd", "ABC"), 0);
}

}  // namespace
}  // namespace platform
