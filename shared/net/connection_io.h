// Reading and writing a request connection with the transport's bounded
// waits; the service's network object and Quillcore's both use these and
// write their own log lines from the outcome.
#pragma once

#include <cstdint>
#include <span>

#include "platform/net/socket.h"

// Every wait on a connection is bounded by this.
constexpr uint32_t kConnectionWaitMs = 5000;

struct ConnectionRead {
  // How the last receive ended: kData when the buffer is full, kClosed when
  // the peer closed, kTimeout when it went quiet for a whole wait, kError
  // when a receive failed outright.
  platform::IoStatus end;
  int bytes;       // read before the end
  int operations;  // receives made
};

// Reads buffer.size() bytes in as many receives as it takes, each waiting
// at most kConnectionWaitMs. An empty buffer reads nothing and ends kError.
ConnectionRead ReadConnection(int socket, std::span<uint8_t> buffer);

// Writes all of data, waiting at most kConnectionWaitMs. The length, or -1
// on an error or time-out.
int WriteConnection(int socket, std::span<const uint8_t> data);
