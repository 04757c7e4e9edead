#include "shared/net/connection_io.h"

ConnectionRead ReadConnection(int socket, std::span<uint8_t> buffer) {
  ConnectionRead read{platform::IoStatus::kError, 0, 0};
  if (buffer.empty()) return read;
  size_t total = 0;
  read.end = platform::IoStatus::kData;
  while (total < buffer.size()) {
    platform::IoResult result = platform::ReceiveTimed(socket, buffer.subspan(total), kConnectionWaitMs);
    ++read.operations;
    read.end = result.status;
    if (result.status != platform::IoStatus::kData) break;
    total += static_cast<size_t>(result.bytes);
  }
  read.bytes = static_cast<int>(total);
  return read;
}

int WriteConnection(int socket, std::span<const uint8_t> data) {
  platform::IoResult result = platform::SendTimed(socket, data, kConnectionWaitMs);
  return result.status == platform::IoStatus::kData ? result.bytes : -1;
}
