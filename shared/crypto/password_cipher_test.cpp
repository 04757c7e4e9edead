/*
 * Tests the password cipher against fixed known ciphertexts and through its public functions. It
 * checks the stored length for every password size up to the field's limit, whole-password
 * comparison in either case of digit, rejection of malformed stored text, and the capacity rules
 * of the hex coders.
 */
#include "shared/crypto/password_cipher.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordCipher, MatchesTheBaseProviderKnownAnswers) {
  EXPECT_EQ(EncryptPassword("Vesta"), "33B2C499BDD4F1A0");
  EXPECT_EQ(EncryptPassword("a"), "977F4F9CDBBEA7C8");
  EXPECT_EQ(EncryptPassword("abcdefgh"), "A5A1557AEEF4D7318A8ACA8A4E80C280");
}

TEST(PasswordCipher, StoredFormIsWholeBlocksOfUpperCaseHex) {
  for (size_t n = 0; n <= 23; ++n) {
    std::string stored = EncryptPassword(std::string(n, 'p'));
    // One padding block is always added: n = 0 gives 16 digits, n = 8 gives 32 and n = 23 gives
    // 48.
    ASSERT_EQ(stored.size(), 16 * (n / 8 + 1)) << n;
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_TRUE(ComparePasswords(stored, EncryptPassword(std::string(n, 'p'))));
  }
  EXPECT_EQ(EncryptPassword(std::string(24, 'p')), "") << "64 digits do not fit the 60-byte field";
}

TEST(PasswordCipher, ComparesWholePasswordsOnly) {
  const std::string stored = EncryptPassword("Vesta");
  EXPECT_TRUE(ComparePasswords(stored, EncryptPassword("Vesta")));
  EXPECT_TRUE(ComparePasswords("331f1a06e16d7dfd", stored)) << "either case of digit";
  EXPECT_FALSE(ComparePasswords(stored, EncryptPassword("Vesta1")));
  EXPECT_FALSE(ComparePasswords(stored, EncryptPassword("vesta")));
  EXPECT_FALSE(ComparePasswords(stored, EncryptPassword("Vest")));
  // Empty text, a single byte, non-hex digits read as zeros, an odd 15 digits and 20 digits must
  // each compare unequal.
  for (const char* garbage : {"", "00", "ZZZZZZZZZZZZZZZZ", "333B7329C81821A", "33B2C499BDD4F1A0333B"})
    EXPECT_FALSE(ComparePasswords(stored, garbage)) << garbage;
}

TEST(PasswordCipher, HexCodingRespectsCapacity) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  char text[7] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // A capacity of 5 is under the 6 digits needed, so the call fails and text[0] keeps its 'x'.
  EXPECT_EQ(CPasswordCipher::HexEncode(bytes, 3, text, 5), CPasswordCipher::kFailed);
  EXPECT_EQ(text[0], 'x');
  // A capacity of 7 leaves room after the 6 digits for the terminator that EXPECT_STREQ needs.
  EXPECT_EQ(CPasswordCipher::HexEncode(bytes, 3, text, 7), CPasswordCipher::kOk);
  EXPECT_STREQ(text, "00ABFF");

  uint8_t out[3];
  size_t capacity = 2;
  EXPECT_EQ(CPasswordCipher::HexDecode("00abFF", out, &capacity), CPasswordCipher::kFailed);
  capacity = 3;
  EXPECT_EQ(CPasswordCipher::HexDecode("00abFF", out, &capacity), CPasswordCipher::kOk);
  EXPECT_EQ(capacity, 3u);
  EXPECT_EQ(out[1], 0xAB);
}

}  // namespace
