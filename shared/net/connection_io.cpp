/*
 * Reads and writes a socket with bounded waits. A read keeps receiving into the rest of its buffer
 * until the buffer is full or a receive ends any other way, and one deadline covers all of its
 * receives.
 */
#include "shared/net/connection_io.h"

ConnectionRead ReadConnection(int socket, std::span<uint8_t> buffer, ConnectionClock::time_point deadline) {
  ConnectionRead read{platform::IoStatus::kError, 0, 0};
  if (buffer.empty()) return read;
  size_t total = 0;
  read.end = platform::IoStatus::kData;
  while (total < buffer.size()) {
    // Rounded up, so no read ends before its deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ConnectionClock::now()).count();
    platform::IoResult result =
        platform::ReceiveTimed(socket, buffer.subspan(total), left > 0 ? static_cast<uint32_t>(left) : 0);
    ++read.operations;
    read.end = result.status;
    if (result.status != platform::IoStatus::kData) break;
    // For example, a 10-byte buffer filled by 4 and then 6 bytes ends kData with bytes 10 and
    // operations 2.
    total += static_cast<size_t>(result.bytes);
  }
  read.bytes = static_cast<int>(total);
  return read;
}

ConnectionRead ReadConnection(int socket, std::span<uint8_t> buffer) {
  // The 5 s cover the whole read, not each receive.
  return ReadConnection(socket, buffer, ConnectionClock::now() + std::chrono::milliseconds(kConnectionWaitMs));
}

platform::IoResult WriteConnection(int socket, std::span<const uint8_t> data) {
  return platform::SendTimed(socket, data, kConnectionWaitMs);
}
