// A VARIANT holding a byte array, as the engine's list calls fill it and its
// note calls take it; cleared when it goes out of scope.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/variant.h"

class CByteArray {
 public:
  CByteArray() { platform::VariantInit(&m_Variant); }
  explicit CByteArray(std::span<const uint8_t> bytes) : CByteArray() {
    if (!bytes.empty()) platform::MakeByteArrayVariant(bytes, &m_Variant);
  }
  ~CByteArray() { platform::VariantClear(&m_Variant); }
  CByteArray(const CByteArray&) = delete;
  CByteArray& operator=(const CByteArray&) = delete;

  platform::VARIANT* get() { return &m_Variant; }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    platform::ReadByteArrayVariant(m_Variant, &out);
    return out;
  }

 private:
  platform::VARIANT m_Variant;
};
