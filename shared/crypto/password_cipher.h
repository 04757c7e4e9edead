// The password cipher shared by the server and the administration program:
// RC2 with a key derived from a fixed pass phrase, byte for byte as the
// Windows base cryptographic provider does it, so that passwords written by
// either side, on either platform, are read by the other.
//
// Stored form: the ciphertext as upper-case hexadecimal text in a 60-byte
// field, so a password of at most 23 characters fits (8-byte blocks, padded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CPasswordCipher {
 public:
  static constexpr int kOk = 1;
  static constexpr int kFailed = -1;
  static constexpr size_t kPasswordFieldSize = 60;

  CPasswordCipher();
  ~CPasswordCipher();
  CPasswordCipher(const CPasswordCipher&) = delete;
  CPasswordCipher& operator=(const CPasswordCipher&) = delete;

  // Encrypts *length bytes of buffer in place; the result, padded to whole
  // blocks, must fit in capacity. kOk, or kFailed when the key is not
  // available or the result does not fit.
  int Encrypt(uint8_t* buffer, uint32_t* length, uint32_t capacity);
  // Decrypts in place and sets *length to the plain length. kFailed for text
  // that is not a whole number of blocks or whose padding is wrong.
  int Decrypt(uint8_t* buffer, uint32_t* length);

  // Writes 2 × count upper-case digits and a terminating zero. kFailed, and
  // nothing written, when capacity is less than 2 × count.
  static int HexEncode(const uint8_t* bytes, size_t count, char* text, size_t capacity);
  // Writes (length + 1) / 2 bytes; either case of digit is read. kFailed when
  // *capacity is less than that; else *capacity is set to the byte count.
  static int HexDecode(std::string_view text, uint8_t* bytes, size_t* capacity);

 private:
  bool SetUpKey();

  struct Key;
  Key* m_Key = nullptr;
  bool m_Ready = false;
};

// The password every new database gives its default administrator, which
// the service and Quilladmin warn of until it is changed.
constexpr char kDefaultAdminPassword[] = "Vesta";

// The stored (hexadecimal) form of a password, or "" when it cannot be made
// or does not fit the 60-byte field.
std::string EncryptPassword(std::string_view password);

// True when both stored texts decrypt to the same password.
bool ComparePasswords(std::string_view stored, std::string_view offered);
