#include "platform/net/ipv4.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace platform {

uint32_t InetAddr(const std::string& text) { return inet_addr(text.c_str()); }

std::string FormatIPv4(uint32_t network_order) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", network_order & 0xFF, (network_order >> 8) & 0xFF,
                (network_order >> 16) & 0xFF, network_order >> 24);
  return buf;
}

std::optional<uint32_t> ResolveFirstIPv4(const std::string& host, uint32_t timeout_ms) {
  // getaddrinfo cannot be cancelled: it runs on a thread of its own that may
  // outlive the wait, holding its own copy of what it needs.
  auto promise = std::make_shared<std::promise<std::optional<uint32_t>>>();
  std::future<std::optional<uint32_t>> result = promise->get_future();
  try {
    std::thread([host, promise] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      addrinfo* list = nullptr;
      std::optional<uint32_t> address;
      if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list) {
        address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(list);
      }
      promise->set_value(address);
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (result.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace platform
