// The client list's records in the database: the client record (one 560-byte
// slot of `NoteClients`) and the login entry (112 bytes of `LoginTable`).
#pragma once

#include <cstring>
#include <span>
#include <string_view>

#include "platform/fixed_record.h"
#include "shared/records/client_config.h"

// Both record types share these widths, so user and machine sit at offsets 0 and 51 in each of
// them.
constexpr size_t kUserNameSize = 51;
constexpr size_t kMachineNameSize = 41;
constexpr size_t kGroupNameSize = 51;
constexpr size_t kVersionSize = 21;

class ClientRecord : public platform::FixedRecord<560> {
 public:
  // Each field starts where the one before it ends, with two exceptions. Two bytes lie between the
  // engine version's end (173 + 21 = 194) and kLastLogin at 196. The five 51-byte group slots end
  // at 304 + 255 = 559, one byte short of the 560-byte record.
  static constexpr size_t kUser = 0, kMachine = 51, kPassword = 92, kPasswordSize = 60, kClientVersion = 152,
                          kEngineVersion = 173, kLastLogin = 196, kFlags = 200, kMulticast = 204, kConfig = 208,
                          kGroups = 304, kGroupSlots = 5;

  // Record flags.
  static constexpr uint32_t kHasExtensions = 1, kExtension = 2, kFree = 4;

  std::string user() const { return Text(kUser, kUserNameSize); }
  std::string machine() const { return Text(kMachine, kMachineNameSize); }
  std::string password() const { return Text(kPassword, kPasswordSize); }
  std::string client_version() const { return Text(kClientVersion, kVersionSize); }
  std::string engine_version() const { return Text(kEngineVersion, kVersionSize); }
  int32_t last_login() const { return I32(kLastLogin); }
  uint32_t flags() const { return U32(kFlags); }
  uint32_t multicast() const { return U32(kMulticast); }
  ClientConfig config() const;
  // Subscription slot i (0-4); "" when empty (first byte zero).
  std::string group(size_t i) const { return Text(kGroups + i * kGroupNameSize, kGroupNameSize); }
  // The same without a copy, for searches through every record.
  std::string_view group_view(size_t i) const {
    // The name is read in place from bytes_. strnlen stops at the first zero or after 51 bytes, so
    // a slot filled to its full width yields all 51 characters. Callers keep i below kGroupSlots,
    // because the offset is not checked here.
    const char* name = reinterpret_cast<const char*>(bytes_.data() + kGroups + i * kGroupNameSize);
    return std::string_view(name, strnlen(name, kGroupNameSize));
  }

  void set_user(std::string_view v) { SetText(kUser, kUserNameSize, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineNameSize, v); }
  void set_password(std::string_view v) { SetText(kPassword, kPasswordSize, v); }
  void set_client_version(std::string_view v) { SetText(kClientVersion, kVersionSize, v); }
  void set_engine_version(std::string_view v) { SetText(kEngineVersion, kVersionSize, v); }
  // The signed time is stored as its 32-bit pattern, and last_login reads it back through I32.
  void set_last_login(int32_t t) { SetU32(kLastLogin, static_cast<uint32_t>(t)); }
  void set_flags(uint32_t v) { SetU32(kFlags, v); }
  void set_multicast(uint32_t v) { SetU32(kMulticast, v); }
  void set_config(const ClientConfig& config);
  void set_group(size_t i, std::string_view name) { SetText(kGroups + i * kGroupNameSize, kGroupNameSize, name); }
  // Makes slot i empty the way unsubscribing does: only its first byte.
  void clear_group(size_t i) { bytes_[kGroups + i * kGroupNameSize] = 0; }
  void clear_groups();

  bool is_main() const { return IsMain(flags()); }
  bool is_free() const { return IsFree(flags()); }
  // A record is main when neither kExtension nor kFree is set; kHasExtensions plays no part. For
  // example, flags 0 and 1 are main, while 2, 4 and 6 are not.
  static bool IsMain(uint32_t flags) { return (flags & (kExtension | kFree)) == 0; }
  static bool IsFree(uint32_t flags) { return (flags & kFree) != 0; }
};

class LoginEntry : public platform::FixedRecord<112> {
 public:
  // The entry runs user 0, machine 51, address 92, port 96, multicast 100, last seen 104 and
  // missed pings 108. It ends at 112.
  static constexpr size_t kUser = 0, kMachine = 51, kAddress = 92, kPort = 96, kMulticast = 100, kLastSeen = 104,
                          kMissedPings = 108;

  std::string user() const { return Text(kUser, kUserNameSize); }
  std::string machine() const { return Text(kMachine, kMachineNameSize); }
  uint32_t address() const { return U32(kAddress); }  // network byte order, as reported
  // The port has four bytes in the entry, but only the low 16 bits of what U32 returns are kept.
  uint16_t port() const { return static_cast<uint16_t>(U32(kPort)); }
  // Only the first of the four bytes reserved before kLastSeen is used.
  uint8_t multicast() const { return bytes_[kMulticast]; }
  int32_t last_seen() const { return I32(kLastSeen); }
  uint32_t missed_pings() const { return U32(kMissedPings); }
  // Byte 0 is the first byte of the user name, so an entry counts as in use exactly when its user
  // name is non-empty. clear() makes it unused.
  bool in_use() const { return bytes_[0] != 0; }

  void set_user(std::string_view v) { SetText(kUser, kUserNameSize, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineNameSize, v); }
  void set_address(uint32_t v) { SetU32(kAddress, v); }
  void set_port(uint32_t v) { SetU32(kPort, v); }
  void set_multicast(uint8_t v) { bytes_[kMulticast] = v; }
  void set_last_seen(int32_t t) { SetU32(kLastSeen, static_cast<uint32_t>(t)); }
  void set_missed_pings(uint32_t n) { SetU32(kMissedPings, n); }
  void clear() { bytes_.fill(0); }
};
