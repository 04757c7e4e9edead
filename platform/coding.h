// Byte layouts of records on the wire, on disk and across interfaces.
//
// Every record is built and read field by field at its offset, little-endian,
// with Windows widths (WORD 16, DWORD 32 bits); never by casting a struct.
// Callers guarantee that offset + width lies inside the span.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform {

inline void PutFixed16(std::span<uint8_t> buf, size_t offset, uint16_t value) {
  buf[offset] = static_cast<uint8_t>(value);
  buf[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutFixed32(std::span<uint8_t> buf, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) buf[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutFixed64(std::span<uint8_t> buf, size_t offset, uint64_t value) {
  for (int i = 0; i < 8; ++i) buf[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t GetFixed16(std::span<const uint8_t> buf, size_t offset) {
  return static_cast<uint16_t>(buf[offset] | (buf[offset + 1] << 8));
}

inline uint32_t GetFixed32(std::span<const uint8_t> buf, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | buf[offset + i];
  return value;
}

inline uint64_t GetFixed64(std::span<const uint8_t> buf, size_t offset) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | buf[offset + i];
  return value;
}

// A fixed text field of `width` bytes holds at most width-1 characters, ends
// at a zero byte and is zero-filled behind it. Longer text is cut.
inline void PutTextField(std::span<uint8_t> buf, size_t offset, size_t width,
                         std::string_view text) {
  if (width == 0) return;
  size_t n = text.size() < width ? text.size() : width - 1;
  std::copy_n(text.begin(), n, buf.begin() + offset);
  std::fill_n(buf.begin() + offset + n, width - n, 0);
}

// Reads a text field up to its first zero byte or the end of the field, so a
// field without terminator never reads past its width.
inline std::string GetTextField(std::span<const uint8_t> buf, size_t offset, size_t width) {
  const uint8_t* field = buf.data() + offset;
  const void* end = std::memchr(field, 0, width);
  size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - field) : width;
  return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace platform
