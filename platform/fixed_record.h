// Base of every fixed-size record: N bytes, zeroed at construction, read and
// written field by field at fixed offsets (little-endian numbers, fixed text
// fields). Derived classes name the fields.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/coding.h"

namespace platform {

template <size_t N>
class FixedRecord {
 public:
  static constexpr size_t kSize = N;

  std::span<const uint8_t, N> bytes() const { return bytes_; }
  std::span<uint8_t, N> bytes() { return bytes_; }
  // Copies up to N bytes over the record (a shorter input leaves the rest).
  void Assign(std::span<const uint8_t> data) {
    std::copy_n(data.begin(), std::min(data.size(), N), bytes_.begin());
  }
  bool operator==(const FixedRecord&) const = default;

 protected:
  std::string Text(size_t offset, size_t width) const { return GetTextField(bytes_, offset, width); }
  void SetText(size_t offset, size_t width, std::string_view text) { PutTextField(bytes_, offset, width, text); }
  uint32_t U32(size_t offset) const { return GetFixed32(bytes_, offset); }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(GetFixed32(bytes_, offset)); }
  void SetU32(size_t offset, uint32_t value) { PutFixed32(bytes_, offset, value); }
  uint16_t U16(size_t offset) const { return GetFixed16(bytes_, offset); }
  void SetU16(size_t offset, uint16_t value) { PutFixed16(bytes_, offset, value); }

  std::array<uint8_t, N> bytes_{};
};

// The whole records of type R that lie one after another at the start of
// bytes, at most max_count of them: a list whose count promises more than
// its bytes hold gives what is there.
template <typename R>
std::vector<R> ReadRecords(std::span<const uint8_t> bytes, size_t max_count = std::numeric_limits<size_t>::max()) {
  std::vector<R> records;
  for (size_t at = 0; records.size() < max_count && at + R::kSize <= bytes.size(); at += R::kSize) {
    records.emplace_back();
    records.back().Assign(bytes.subspan(at, R::kSize));
  }
  return records;
}

}  // namespace platform
