// One arrival on the server's network, as the read thread queues it for the
// engine threads (672 bytes): what arrived, the connection socket, the
// sender's address and the datagram.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/fixed_record.h"
#include "shared/wire/datagram.h"

enum NetItemKind : uint16_t {
  kNetItemConnection = 1,  // a connection accepted on the connection port
  kNetItemDatagram = 2,    // a datagram on the server UDP port
  kNetItemMulticast = 3,   // a datagram on the multicast socket
};

class NetQueueItem : public platform::FixedRecord<672> {
 public:
  static constexpr size_t kKind = 0;  // u16, padded to 4 bytes
  static constexpr size_t kSocket = 4, kSourceAddress = 8, kDatagram = 12;

  // An accepted connection from peer (network byte order).
  static NetQueueItem Connection(int32_t socket, uint32_t peer) {
    NetQueueItem item;
    item.set_kind(kNetItemConnection);
    item.set_socket(socket);
    item.set_source_address(peer);
    return item;
  }

  uint16_t kind() const { return U16(kKind); }
  int32_t socket() const { return I32(kSocket); }
  uint32_t source_address() const { return U32(kSourceAddress); }  // network byte order
  Datagram datagram() const { return ReceivedDatagram(datagram_bytes()); }

  void set_kind(uint16_t kind) { SetU16(kKind, kind); }
  void set_socket(int32_t socket) { SetU32(kSocket, static_cast<uint32_t>(socket)); }
  void set_source_address(uint32_t address) { SetU32(kSourceAddress, address); }
  void set_datagram(const Datagram& datagram) { std::ranges::copy(datagram.bytes(), datagram_bytes().begin()); }

  std::span<const uint8_t, Datagram::kSize> datagram_bytes() const {
    return bytes().subspan<kDatagram, Datagram::kSize>();
  }
  std::span<uint8_t, Datagram::kSize> datagram_bytes() { return bytes().subspan<kDatagram, Datagram::kSize>(); }
};
