/*
 * Implements the password cipher on OpenSSL's provider API. A process-wide library context
 * supplies MD5 and RC2-CBC. SetUpKey derives the key once per CPasswordCipher and keeps it in the
 * private Key, whose Run performs one whole padded encryption or decryption. Encrypt and Decrypt
 * copy Run's output back over the caller's buffer, and HexEncode and HexDecode move ciphertext
 * into and out of text. EncryptPassword and ComparePasswords chain these steps for the 60-byte
 * stored field.
 */
#include "shared/crypto/password_cipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// SetUpKey hashes this whole phrase with MD5, so changing any character changes the ciphertext of
// every stored password.
constexpr char kPassPhrase[] = "k7q2Rz=#m4*PPw--58hvx3]++,ty&mne9";
// RC2's block size in bytes; the zero IV and the output slack in Run are sized from it.
constexpr int kBlock = 8;
// The base provider's RC2 key: 40 bits of the pass phrase's MD5, then 11 zero
// bytes of salt, as a 16-byte key with 40 effective bits; CBC with a zero IV.
constexpr size_t kKeyBytes = 5, kRc2KeyLength = 16;
constexpr unsigned kEffectiveBits = 40;

// RC2 lives in OpenSSL's legacy provider: one library context holds it, loaded
// once for the process.
OSSL_LIB_CTX* CipherLibrary() {
  // A function-local static is initialized once, even across threads; a failed load stays cached
  // as nullptr, so every later SetUpKey fails as well.
  static OSSL_LIB_CTX* library = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    // MD5 is fetched from this same context, so the default provider is loaded beside the legacy
    // one; if either load fails, the context is freed.
    if (ctx && (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default"))) {
      OSSL_LIB_CTX_free(ctx);
      ctx = nullptr;
    }
    return ctx;
  }();
  return library;
}

// Any character outside 0-9, A-F and a-f counts as 0, so HexDecode depends only on the text's
// length, never on its characters.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

struct CPasswordCipher::Key {
  EVP_CIPHER* cipher = nullptr;
  uint8_t bytes[kRc2KeyLength] = {};
  ~Key() { EVP_CIPHER_free(cipher); }

  // Runs one whole encryption or decryption of buffer[0..length) into out.
  bool Run(bool encrypt, const uint8_t* in, int length, std::vector<uint8_t>* out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    const uint8_t iv[kBlock] = {};
    size_t key_length = kRc2KeyLength;
    unsigned bits = kEffectiveBits;
    // The first init binds the cipher with a 16-byte key length and 40 effective bits; only the
    // second passes key and IV, so the key schedule is built under those parameters.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &key_length),
                           OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits), OSSL_PARAM_END};
    // Encryption adds at most one block of padding and decryption never grows the data, so length
    // plus 8 bytes holds either result.
    out->assign(static_cast<size_t>(length) + kBlock, 0);
    int n = 0, tail = 0;
    // The chain stops at the first failing step; when decrypting, Final checks and strips the
    // padding, so a bad last block makes ok false.
    bool ok = EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, params) == 1 &&
              EVP_CipherInit_ex2(ctx, nullptr, bytes, iv, encrypt, nullptr) == 1 &&
              EVP_CipherUpdate(ctx, out->data(), &n, in, length) == 1 &&
              EVP_CipherFinal_ex(ctx, out->data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // On failure the output is emptied, so callers never see partial bytes.
    out->resize(ok ? static_cast<size_t>(n + tail) : 0);
    return ok;
  }
};

CPasswordCipher::CPasswordCipher() = default;

CPasswordCipher::~CPasswordCipher() { delete m_Key; }

bool CPasswordCipher::SetUpKey() {
  // m_Ready lets repeated Encrypt and Decrypt calls on one object reuse the key instead of
  // fetching again.
  if (m_Ready) return true;
  OSSL_LIB_CTX* library = CipherLibrary();
  if (!library) return false;
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned digest_length = 0;
  EVP_MD* md5 = EVP_MD_fetch(library, "MD5", nullptr);
  bool hashed = md5 && EVP_Digest(kPassPhrase, std::strlen(kPassPhrase), digest, &digest_length, md5, nullptr) == 1;
  EVP_MD_free(md5);
  if (!hashed) return false;
  m_Key = new Key;
  m_Key->cipher = EVP_CIPHER_fetch(library, "RC2-CBC", nullptr);
  if (!m_Key->cipher) {
    delete m_Key;
    m_Key = nullptr;
    return false;
  }
  // Only the first 5 digest bytes are copied; the other 11 of the 16 stay zero from the member's
  // initializer.
  std::memcpy(m_Key->bytes, digest, kKeyBytes);
  m_Ready = true;
  return true;
}

int CPasswordCipher::Encrypt(uint8_t* buffer, uint32_t* length, uint32_t capacity) {
  std::vector<uint8_t> out;
  // The capacity is checked after Run, so a failure leaves buffer and *length untouched. For
  // example, 5 plain bytes become 8, and any capacity under 8 fails.
  if (!SetUpKey() || !m_Key->Run(true, buffer, static_cast<int>(*length), &out) || out.size() > capacity)
    return kFailed;
  std::memcpy(buffer, out.data(), out.size());
  *length = static_cast<uint32_t>(out.size());
  return kOk;
}

int CPasswordCipher::Decrypt(uint8_t* buffer, uint32_t* length) {
  std::vector<uint8_t> out;
  // A length that is not a multiple of 8, such as 15, is refused before OpenSSL is involved.
  if (!SetUpKey() || *length % kBlock != 0 || !m_Key->Run(false, buffer, static_cast<int>(*length), &out))
    return kFailed;
  std::memcpy(buffer, out.data(), out.size());
  *length = static_cast<uint32_t>(out.size());
  return kOk;
}

int CPasswordCipher::HexEncode(const uint8_t* bytes, size_t count, char* text, size_t capacity) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (capacity < 2 * count) return kFailed;
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  // The terminator is written only when there is room; a capacity of exactly 2 × count gives the
  // digits alone.
  if (capacity > 2 * count) text[2 * count] = '\0';
  return kOk;
}

int CPasswordCipher::HexDecode(std::string_view text, uint8_t* bytes, size_t* capacity) {
  // Odd lengths round up: 15 digits give 8 bytes, and the last byte takes its single digit as the
  // high nibble with a low nibble of 0.
  size_t count = (text.size() + 1) / 2;
  if (*capacity < count) return kFailed;
  for (size_t i = 0; i < count; ++i) {
    int high = HexValue(text[2 * i]);
    int low = 2 * i + 1 < text.size() ? HexValue(text[2 * i + 1]) : 0;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *capacity = count;
  return kOk;
}

std::string EncryptPassword(std::string_view password) {
  constexpr uint32_t kBufferSize = 260;
  if (password.size() > kBufferSize) return std::string();
  uint8_t buffer[kBufferSize] = {};
  std::memcpy(buffer, password.data(), password.size());
  uint32_t length = static_cast<uint32_t>(password.size());
  char field[CPasswordCipher::kPasswordFieldSize] = {};
  CPasswordCipher cipher;
  // The hex capacity is 59, leaving the field's last byte as terminator. A 23-character password
  // pads to 24 bytes, or 48 digits, and fits; 24 characters pad to 32 bytes, or 64 digits, and
  // fail.
  if (cipher.Encrypt(buffer, &length, kBufferSize) != CPasswordCipher::kOk ||
      CPasswordCipher::HexEncode(buffer, length, field, sizeof field - 1) != CPasswordCipher::kOk)
    return std::string();
  // field was zero-filled, so the digits are always followed by a zero.
  return field;
}

bool ComparePasswords(std::string_view stored, std::string_view offered) {
  // 300 bytes per side lets stored texts of up to 600 digits decode before decryption judges them.
  constexpr size_t kBufferSize = 300;
  uint8_t a[kBufferSize], b[kBufferSize];
  size_t a_size = kBufferSize, b_size = kBufferSize;
  if (CPasswordCipher::HexDecode(stored, a, &a_size) != CPasswordCipher::kOk ||
      CPasswordCipher::HexDecode(offered, b, &b_size) != CPasswordCipher::kOk)
    return false;
  uint32_t a_length = static_cast<uint32_t>(a_size), b_length = static_cast<uint32_t>(b_size);
  CPasswordCipher cipher;
  // The decrypted plaintexts are compared, not the texts, so the same ciphertext written in either
  // case of digit matches.
  return cipher.Decrypt(a, &a_length) == CPasswordCipher::kOk && cipher.Decrypt(b, &b_length) == CPasswordCipher::kOk &&
         a_length == b_length && std::memcmp(a, b, a_length) == 0;
}
