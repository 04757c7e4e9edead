// Reading and writing a request connection with the transport's bounded
// waits; the service's network object and Quillcore's both use these and
// write their own log lines from the outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "platform/net/socket.h"

// Every wait on a connection is bounded by this.
constexpr uint32_t kConnectionWaitMs = 5000;

using ConnectionClock = std::chrono::steady_clock;

struct ConnectionRead {
  // How the last receive ended: kData when the buffer is full, kClosed when
  // the peer closed, kTimeout when the deadline came first, kError when a
  // receive failed outright.
  platform::IoStatus end;
  int bytes;       // read before the end
  int operations;  // receives made
};

// Reads buffer.size() bytes in as many receives as it takes, all of them
// ending by the deadline, so a peer that trickles bytes cannot stretch the
// read; once the deadline has passed, only what has already arrived is
// taken. An empty buffer reads nothing and ends kError.
ConnectionRead ReadConnection(int socket, std::span<uint8_t> buffer, ConnectionClock::time_point deadline);
// The same with the deadline kConnectionWaitMs from now.
ConnectionRead ReadConnection(int socket, std::span<uint8_t> buffer);

// Writes all of data, waiting at most kConnectionWaitMs: kData when all of
// it went.
platform::IoResult WriteConnection(int socket, std::span<const uint8_t> data);
