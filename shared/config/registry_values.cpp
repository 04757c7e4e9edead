/*
 * Implements CRegistryValues on the platform registry wrapper. Single numbers and texts go through
 * QueryValue and SetValue, which reach the key through Create, while ReadBinary uses Open, so
 * reading a record never creates the key. ReadPorts builds on ReadPort and WriteNumber.
 */
#include "shared/config/registry_values.h"

#include "platform/coding.h"
#include "platform/registry/registry.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

bool QueryValue(RegRoot root, const char* key_name, const char* name, RegValue* value) {
  RegKey key;
  return RegKey::Create(root, key_name, &key) == platform::kRegSuccess &&
         key.QueryValue(name, value) == platform::kRegSuccess;
}

void SetValue(RegRoot root, const char* key_name, const char* name, const RegValue& value) {
  RegKey key;
  // A failed Create or SetValue is dropped without any report to the caller.
  if (RegKey::Create(root, key_name, &key) == platform::kRegSuccess) key.SetValue(name, value);
}

}  // namespace

int32_t CRegistryValues::ReadNumber(const char* name) const {
  RegValue value;
  // A value of any size other than 4 bytes reads like a missing one, as -1; a stored 0xFFFFFFFF
  // also comes out as -1 through the cast.
  if (!QueryValue(m_Root, m_Key, name, &value) || value.data.size() != 4) return -1;
  return static_cast<int32_t>(platform::GetFixed32(value.data, 0));
}

std::string CRegistryValues::ReadText(const char* name, size_t buffer_size) const {
  RegValue value;
  if (!QueryValue(m_Root, m_Key, name, &value) || value.data.size() > buffer_size) return std::string();
  std::string text(value.data.begin(), value.data.end());
  // The stored bytes may carry a terminating zero; substr keeps what precedes the first zero, or
  // the whole text when there is none.
  return text.substr(0, text.find('\0'));
}

void CRegistryValues::WriteNumber(const char* name, uint32_t value) const {
  SetValue(m_Root, m_Key, name, RegValue::Dword(value));
}

void CRegistryValues::WriteText(const char* name, const std::string& text) const {
  SetValue(m_Root, m_Key, name, RegValue::String(text));
}

bool CRegistryValues::ReadBinary(const char* name, size_t max_size, std::vector<uint8_t>* data) const {
  RegKey key;
  RegValue value;
  if (RegKey::Open(m_Root, m_Key, &key) != platform::kRegSuccess ||
      key.QueryValue(name, &value) != platform::kRegSuccess || value.data.size() > max_size)
    return false;
  *data = std::move(value.data);
  return true;
}

void CRegistryValues::WriteRecord(const char* name, std::span<const uint8_t> bytes) const {
  SetValue(m_Root, m_Key, name, RegValue::Binary(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

void CRegistryValues::ReadPorts(std::span<const PortValue> ports) const {
  bool any_missing = false;
  for (const PortValue& p : ports) {
    uint16_t value = ReadPort(p.name);
    // ReadPort casts -1 to 0xFFFF, so a missing, wrong-sized or stored 0xFFFF value all leave the
    // caller's default in place.
    if (value == kPortMissing) any_missing = true;
    else *p.port = value;
  }
  // The write-back covers every port, present ones included. For example, with the client port
  // missing and the others stored as 4001-4003, all four are rewritten and the client port gets
  // its default.
  if (any_missing)
    for (const PortValue& p : ports)
      if (*p.port != 0) WriteNumber(p.name, *p.port);
}
