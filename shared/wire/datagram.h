// The datagrams between Quillet Service and the client engines: always 660
// bytes, zero-filled, beginning with the message id, version 1 and 10.
#pragma once

#include <cstdint>

#include "platform/fixed_record.h"
#include "shared/records/note_record.h"

enum DatagramId : uint16_t {
  kMsgNote = 10,
  kMsgSearch = 11,
  kMsgServerInfoRequest = 12,
  kMsgWake = 14,
  kMsgMulticastAck = 15,
  kMsgAlive = 16,
  kMsgLogout = 17,
  kMsgPing = 200,
  kMsgServerInfo = 203,
  kMsgServerStopping = 204,
  kMsgMulticastProbe = 205,
  kMsgSessionCleared = 206,
  kMsgSubscriptionsChanged = 207,
};

// What the server sends to the multicast group. Its own copies come back to
// its multicast socket (the loop that lets a client on its machine take
// them) and are not for it.
constexpr uint16_t kServerMulticastKinds[] = {kMsgNote, kMsgPing, kMsgServerStopping, kMsgMulticastProbe};

constexpr uint8_t kWireVersion = 1;
constexpr uint8_t kWireMark = 10;

// Any datagram: the header, and the body fields of each kind at their
// offsets. A received datagram shorter than 660 bytes is read zero-filled.
class Datagram : public platform::FixedRecord<660> {
 public:
  Datagram() = default;
  explicit Datagram(uint16_t id) {
    SetU16(0, id);
    bytes_[2] = kWireVersion;
    bytes_[3] = kWireMark;
  }

  uint16_t id() const { return U16(0); }
  uint8_t version() const { return bytes_[2]; }
};

// 10: a note, as the server delivers it and as a client posts it.
class NoteDatagram : public Datagram {
 public:
  static constexpr size_t kTime = 4, kOne = 8, kArchiveId = 12, kMachine = 16, kUser = 57, kGroup = 108, kText = 159;
  static constexpr size_t kMachineSize = 41, kUserSize = 51, kGroupSize = 51, kTextSize = 501;

  NoteDatagram() : Datagram(kMsgNote) { SetU32(kOne, 1); }

  uint32_t time() const { return U32(kTime); }
  int32_t archive_id() const { return static_cast<int32_t>(U32(kArchiveId)); }
  std::string machine() const { return Text(kMachine, kMachineSize); }
  std::string user() const { return Text(kUser, kUserSize); }
  std::string group() const { return Text(kGroup, kGroupSize); }
  std::string text() const { return Text(kText, kTextSize); }

  void set_time(uint32_t t) { SetU32(kTime, t); }
  void set_archive_id(int32_t id) { SetU32(kArchiveId, static_cast<uint32_t>(id)); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_user(std::string_view v) { SetText(kUser, kUserSize, v); }
  void set_group(std::string_view v) { SetText(kGroup, kGroupSize, v); }
  void set_text(std::string_view v) { SetText(kText, kTextSize, v); }

  // The note as the client's cache keeps it: received, unread.
  NoteRecord Received() const {
    NoteRecord record;
    record.set_time(time());
    record.set_flags(NoteRecord::kReceived);
    record.set_archive_id(archive_id());
    record.set_text(text());
    record.set_group(group());
    record.set_user(user());
    record.set_machine(machine());
    return record;
  }
};

// 203: the server's answer to a search (11) or an information request (12).
class ServerInfoDatagram : public Datagram {
 public:
  static constexpr size_t kAddress = 4, kAddressSize = 26, kUdpPort = 30, kConnPort = 32, kMCastPort = 34, kHops = 36,
                          kMachine = 38, kMachineSize = 41, kMCastGroup = 79, kMCastGroupSize = 26;

  ServerInfoDatagram() : Datagram(kMsgServerInfo) {}

  std::string address() const { return Text(kAddress, kAddressSize); }
  uint16_t udp_port() const { return U16(kUdpPort); }
  uint16_t conn_port() const { return U16(kConnPort); }
  uint16_t mcast_port() const { return U16(kMCastPort); }
  uint16_t hops() const { return U16(kHops); }
  std::string machine() const { return Text(kMachine, kMachineSize); }
  std::string mcast_group() const { return Text(kMCastGroup, kMCastGroupSize); }

  void set_address(std::string_view v) { SetText(kAddress, kAddressSize, v); }
  void set_udp_port(uint16_t v) { SetU16(kUdpPort, v); }
  void set_conn_port(uint16_t v) { SetU16(kConnPort, v); }
  void set_mcast_port(uint16_t v) { SetU16(kMCastPort, v); }
  void set_hops(uint16_t v) { SetU16(kHops, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_mcast_group(std::string_view v) { SetText(kMCastGroup, kMCastGroupSize, v); }
};

// 200: ping, with the window within which the client answers.
class PingDatagram : public Datagram {
 public:
  static constexpr size_t kWindow = 4;
  PingDatagram() : Datagram(kMsgPing) {}
  uint32_t window_ms() const { return U32(kWindow); }
  void set_window_ms(uint32_t ms) { SetU32(kWindow, ms); }
};

// 205: multicast probe, naming the address a client reported at login.
class ProbeDatagram : public Datagram {
 public:
  static constexpr size_t kAddress = 4;
  ProbeDatagram() : Datagram(kMsgMulticastProbe) {}
  uint32_t address() const { return U32(kAddress); }  // network byte order
  void set_address(uint32_t v) { SetU32(kAddress, v); }
};

// 11 and 12: search and information request, with the asker's own address.
class SearchDatagram : public Datagram {
 public:
  static constexpr size_t kAddress = 4, kAddressSize = 25;
  explicit SearchDatagram(uint16_t id = kMsgSearch) : Datagram(id) {}
  std::string address() const { return Text(kAddress, kAddressSize); }
  void set_address(std::string_view v) { SetText(kAddress, kAddressSize, v); }
};

// 15: multicast acknowledgement (machine name first).
class MulticastAckDatagram : public Datagram {
 public:
  static constexpr size_t kMachine = 4, kMachineSize = 41, kUser = 45, kUserSize = 51;
  MulticastAckDatagram() : Datagram(kMsgMulticastAck) {}
  std::string machine() const { return Text(kMachine, kMachineSize); }
  std::string user() const { return Text(kUser, kUserSize); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_user(std::string_view v) { SetText(kUser, kUserSize, v); }
};

// 16 and 17: alive and logout (user name first); alive also carries the
// client's version and machine type.
class UserDatagram : public Datagram {
 public:
  static constexpr size_t kUser = 4, kUserSize = 51, kMachine = 55, kMachineSize = 41, kVersion = 96,
                          kVersionSize = 21, kMachineType = 117;
  explicit UserDatagram(uint16_t id = kMsgAlive) : Datagram(id) {}
  std::string user() const { return Text(kUser, kUserSize); }
  std::string machine() const { return Text(kMachine, kMachineSize); }
  std::string version() const { return Text(kVersion, kVersionSize); }
  uint32_t machine_type() const { return U32(kMachineType); }
  void set_user(std::string_view v) { SetText(kUser, kUserSize, v); }
  void set_machine(std::string_view v) { SetText(kMachine, kMachineSize, v); }
  void set_version(std::string_view v) { SetText(kVersion, kVersionSize, v); }
  void set_machine_type(uint32_t v) { SetU32(kMachineType, v); }
};

// Reads a received datagram of any length: at most 660 bytes, the rest zero.
template <typename T = Datagram>
T ReceivedDatagram(std::span<const uint8_t> bytes) {
  T datagram;
  std::fill(datagram.bytes().begin(), datagram.bytes().end(), 0);
  datagram.Assign(bytes);
  return datagram;
}
