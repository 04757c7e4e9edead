// The request/response exchange on a TCP connection to the server: one
// 256-byte request block (a post adds its note and addresses), one 11-byte
// reply header and, for lists, a count, an entry size and the entries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fixed_record.h"

enum RequestCode : uint8_t {
  kReqAllGroups = 1,
  kReqAllUsers = 2,
  kReqActiveUsers = 3,
  kReqSubscribedGroups = 4,
  kReqPostNote = 5,
  kReqNoteArchive = 6,
  kReqGroupUsers = 7,
  // The archived notes for the login's own user and machine above an
  // identifier (CatchUpBody after the block); answered as a list of note
  // datagrams. Servers without it close the connection without a reply.
  kReqCatchUp = 8,
};

enum ReplyStatus : uint32_t {
  kStatusOk = 100,
  kStatusBadRequest = 200,
  kStatusNotValidated = 201,
  kStatusPostFailed = 202,
  kStatusTooBusy = 203,
};

constexpr uint16_t kMsgConnection = 13;
constexpr uint16_t kMsgClientRequest = 23;

class RequestBlock : public platform::FixedRecord<256> {
 public:
  static constexpr size_t kIdMachine = 4, kIdUser = 45, kIdentified = 96, kSession = 100, kRequestId = 108,
                          kCode = 112, kMachine = 113, kUser = 154, kGroup = 205;
  static constexpr size_t kMachineSize = 41, kUserSize = 51, kGroupSize = 51;

  // A block with its fixed header fields set.
  static RequestBlock New();

  uint16_t message_id() const { return U16(0); }
  std::string id_machine() const { return Text(kIdMachine, kMachineSize); }
  std::string id_user() const { return Text(kIdUser, kUserSize); }
  uint32_t identified() const { return U32(kIdentified); }
  uint32_t session() const { return U32(kSession); }
  uint16_t request_id() const { return U16(kRequestId); }
  uint8_t code() const { return bytes_[kCode]; }
  std::string machine() const { return Text(kMachine, kMachineSize); }
  std::string user() const { return Text(kUser, kUserSize); }
  std::string group() const { return Text(kGroup, kGroupSize); }

  void set_id_machine(std::string_view v) { SetText(kIdMachine, kMachineSize, v); }
  void set_id_user(std::string_view v) { SetText(kIdUser, kUserSize, v); }
  void set_identified(uint32_t v) { SetU32(kIdentified, v); }
  void set_session(uint32_t v) { SetU32(kSession, v); }
  void set_code(uint8_t v) { bytes_[kCode] = v; }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_user(std::string_view v) { SetText(kUser, kUserSize, v); }
  void set_group(std::string_view v) { SetText(kGroup, kGroupSize, v); }
};

enum AddressType : uint16_t { kAddressUser = 1, kAddressGroup = 2 };

// One address of a post (94 bytes).
class AddressEntry : public platform::FixedRecord<94> {
 public:
  static constexpr size_t kType = 0, kName = 2, kNameSize = 51, kMachine = 53, kMachineSize = 41;
  uint16_t type() const { return U16(kType); }
  std::string name() const { return Text(kName, kNameSize); }
  std::string machine() const { return Text(kMachine, kMachineSize); }
  void set_type(uint16_t v) { SetU16(kType, v); }
  void set_name(std::string_view v) { SetText(kName, kNameSize, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
};

// What follows a post's note: how many addresses come, and the size of
// each (AddressEntry::kSize).
class PostAddressHead : public platform::FixedRecord<8> {
 public:
  static constexpr size_t kCount = 0, kEntrySize = 4;
  uint32_t count() const { return U32(kCount); }
  uint32_t entry_size() const { return U32(kEntrySize); }
  void set_count(uint32_t v) { SetU32(kCount, v); }
  void set_entry_size(uint32_t v) { SetU32(kEntrySize, v); }
};

// What follows the block of a catch-up request: the archive identifier the
// client has every note up to.
class CatchUpBody : public platform::FixedRecord<4> {
 public:
  static constexpr size_t kSince = 0;
  // The most notes one reply carries; a full reply means "ask again".
  static constexpr uint32_t kMaxNotes = 100;
  int32_t since() const { return I32(kSince); }
  void set_since(int32_t v) { SetU32(kSince, static_cast<uint32_t>(v)); }
};

class ReplyHeader : public platform::FixedRecord<11> {
 public:
  static constexpr size_t kCode = 2, kLength = 3, kStatus = 7;
  ReplyHeader() { SetU16(0, 10); }
  ReplyHeader(uint8_t code, uint32_t length, uint32_t status) : ReplyHeader() {
    bytes_[kCode] = code;
    SetU32(kLength, length);
    SetU32(kStatus, status);
  }
  uint16_t message_id() const { return U16(0); }
  uint8_t code() const { return bytes_[kCode]; }
  uint32_t length() const { return U32(kLength); }
  uint32_t status() const { return U32(kStatus); }
};

// One user of the user lists (141 bytes).
class UserEntry : public platform::FixedRecord<141> {
 public:
  static constexpr size_t kUser = 0, kUserSize = 51, kMachine = 51, kMachineSize = 41, kClientVersion = 92,
                          kEngineVersion = 113, kVersionSize = 21, kLastLogin = 134, kLoggedIn = 138, kAdmin = 139,
                          kMulticast = 140;
  std::string user() const { return Text(kUser, kUserSize); }
  std::string machine() const { return Text(kMachine, kMachineSize); }
  std::string client_version() const { return Text(kClientVersion, kVersionSize); }
  std::string engine_version() const { return Text(kEngineVersion, kVersionSize); }
  int32_t last_login() const { return I32(kLastLogin); }
  uint8_t logged_in() const { return bytes_[kLoggedIn]; }
  uint8_t admin() const { return bytes_[kAdmin]; }
  uint8_t multicast() const { return bytes_[kMulticast]; }
  void set_user(std::string_view v) { SetText(kUser, kUserSize, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_client_version(std::string_view v) { SetText(kClientVersion, kVersionSize, v); }
  void set_engine_version(std::string_view v) { SetText(kEngineVersion, kVersionSize, v); }
  void set_last_login(int32_t v) { SetU32(kLastLogin, static_cast<uint32_t>(v)); }
  void set_logged_in(uint8_t v) { bytes_[kLoggedIn] = v; }
  void set_admin(uint8_t v) { bytes_[kAdmin] = v; }
  void set_multicast(uint8_t v) { bytes_[kMulticast] = v; }
};

// A whole reply: header, then for a list with status 100 the count, the
// entry size and the entries.
std::vector<uint8_t> BuildReply(uint8_t code, uint32_t status);
std::vector<uint8_t> BuildListReply(uint8_t code, uint32_t entry_size, std::span<const uint8_t> entries);
