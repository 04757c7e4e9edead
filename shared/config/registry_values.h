// The values of one configuration key (under HKEY_LOCAL_MACHINE unless
// another root is named), read and written with the rules the service,
// Quillcore and the desktop all follow.
//
// A number is 4 bytes and reads as -1 when missing or unreadable (so a
// stored 0xFFFFFFFF counts as missing). A port is the low 16 bits, 0xFFFF
// meaning missing. A text ends at its first zero byte and is empty when
// missing or longer than its buffer. Single values are read and written
// through a full-access open that creates the key, so a reader without write
// rights sees every one of them as missing; a write that fails is ignored.
// Records are read through a read-only open and written whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/fixed_record.h"
#include "platform/registry/registry.h"

class CRegistryValues {
 public:
  explicit constexpr CRegistryValues(const char* key, platform::RegRoot root = platform::RegRoot::kLocalMachine)
      : m_Key(key), m_Root(root) {}

  // What ReadPort gives for a port not stored.
  static constexpr uint16_t kPortMissing = 0xFFFF;

  int32_t ReadNumber(const char* name) const;
  uint16_t ReadPort(const char* name) const { return static_cast<uint16_t>(ReadNumber(name)); }
  std::string ReadText(const char* name, size_t buffer_size) const;
  void WriteNumber(const char* name, uint32_t value) const;
  void WriteText(const char* name, const std::string& text) const;

  // False when the key or the value is missing or longer than the record;
  // a shorter value fills the record's start.
  template <size_t N>
  bool ReadRecord(const char* name, platform::FixedRecord<N>* record) const {
    std::vector<uint8_t> data;
    if (!ReadBinary(name, N, &data)) return false;
    record->Assign(data);
    return true;
  }
  void WriteRecord(const char* name, std::span<const uint8_t> bytes) const;
  // A binary value of any length up to max_size; false when the key or the
  // value is missing or longer.
  bool ReadBinary(const char* name, size_t max_size, std::vector<uint8_t>* data) const;

  struct PortValue {
    const char* name;
    uint16_t* port;  // holds the default, replaced by a stored value
  };
  // Ports present replace the defaults; when any was missing, every port is
  // written back (each only if non-zero) so the next start finds them all.
  void ReadPorts(std::span<const PortValue> ports) const;

 private:
  const char* m_Key;
  platform::RegRoot m_Root;
};
