// What the request handlers, post threads and the pinger need of the
// server's network object: reads and writes on a request's connection, and
// datagrams from the one outgoing socket.
#pragma once

#include <cstdint>
#include <span>

#include "shared/wire/datagram.h"

class IServerNet {
 public:
  // The most of a request PeekConnection shows: room for a post to a few
  // dozen addresses.
  static constexpr size_t kReadAhead = 4096;

  virtual ~IServerNet() = default;

  // Reads up to buffer.size() bytes, waiting no later than the request's
  // deadline, which runs from the connection's accept over all its reads;
  // returns the bytes read (fewer when the peer closed or the deadline
  // came), or a negative code when the first receive failed at once.
  virtual int ReadFromConnect(int socket, std::span<uint8_t> buffer) = 0;
  // Copies what has arrived of the request, up to buffer.size() and at most
  // kReadAhead bytes, without taking it and without waiting; the count, or a
  // negative code.
  virtual int PeekConnection(int socket, std::span<uint8_t> buffer) = 0;
  // Writes all of data; -1 on error or time-out.
  virtual int WriteToConnect(int socket, std::span<const uint8_t> data) = 0;
  virtual void CloseConnection(int socket) = 0;
  // To (address, client UDP port); address in network byte order.
  virtual bool SendToClient(const Datagram& datagram, uint32_t address) = 0;
  // To (multicast group, multicast port).
  virtual bool SendToGroup(const Datagram& datagram) = 0;
};
