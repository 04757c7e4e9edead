// Test support: one request of the service's own protocol on a connection
// of its own, as a client makes it, and the answer whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/socket.h"
#include "shared/wire/request.h"

namespace quillet::testing {

struct WireAnswer {
  uint32_t status = 0;           // 0 when no whole reply header came back
  std::vector<uint8_t> entries;  // a list's entries, after its count and entry size
};

// Connects to the service's connection port on `server` from `from` (0: any
// address), sends the request and reads until the service closes.
inline WireAnswer WireRequest(uint32_t server, std::span<const uint8_t> request, uint32_t from = 0) {
  constexpr size_t kListHeader = ReplyHeader::kSize + 8;
  WireAnswer answer;
  int s = platform::ConnectTcp(server, 50782, from, 5000);
  if (s == platform::kInvalidSocket) return answer;
  std::vector<uint8_t> bytes;
  if (platform::SendTimed(s, request, 5000).status == platform::IoStatus::kData) {
    uint8_t buf[8192];
    platform::IoResult r;
    while ((r = platform::ReceiveTimed(s, buf, 5000)).status == platform::IoStatus::kData)
      bytes.insert(bytes.end(), buf, buf + r.bytes);
  }
  platform::CloseSocket(s);
  if (bytes.size() < ReplyHeader::kSize) return answer;
  ReplyHeader header;
  header.Assign(bytes);
  answer.status = header.status();
  if (bytes.size() > kListHeader) answer.entries.assign(bytes.begin() + kListHeader, bytes.end());
  return answer;
}

}  // namespace quillet::testing
