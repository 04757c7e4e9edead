#include "platform/net/ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "platform/machine.h"

namespace platform {
namespace {

// Runs a look-up and waits at most timeout_ms for its answer. The resolver
// cannot be cancelled: the look-up runs on a thread of its own that may
// outlive the wait, holding its own copy of what it needs.
template <typename T, typename Lookup>
std::optional<T> BoundedLookup(Lookup lookup, uint32_t timeout_ms) {
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  std::future<std::optional<T>> result = promise->get_future();
  try {
    std::thread([lookup, promise] { promise->set_value(lookup()); }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (result.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// The first address of an interface that is up and not the loopback.
std::optional<uint32_t> FirstInterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<uint32_t> address;
  for (ifaddrs* i = list; i && !address; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK))
      address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
  freeifaddrs(list);
  return address;
}

bool IsLoopback(uint32_t network_order) { return (network_order & 0xFF) == 127; }

}  // namespace

uint32_t InetAddr(const std::string& text) { return inet_addr(text.c_str()); }

bool IsLocalAddress(uint32_t network_order) {
  ifaddrs* list = nullptr;
  if (network_order == 0 || getifaddrs(&list) != 0) return false;
  bool local = false;
  for (ifaddrs* i = list; i && !local; i = i->ifa_next)
    local = i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == network_order;
  freeifaddrs(list);
  return local;
}

std::string FormatIPv4(uint32_t network_order) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", network_order & 0xFF, (network_order >> 8) & 0xFF,
                (network_order >> 16) & 0xFF, network_order >> 24);
  return buf;
}

std::optional<uint32_t> ResolveFirstIPv4(const std::string& host, uint32_t timeout_ms) {
  std::optional<uint32_t> address = BoundedLookup<uint32_t>(
      [host]() -> std::optional<uint32_t> {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* list = nullptr;
        std::optional<uint32_t> address;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list) {
          address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
          freeaddrinfo(list);
        }
        return address;
      },
      timeout_ms);
  // A machine's own name answers with the machine's address on its network,
  // as its peers reach it, even where the hosts file gives it a loopback one
  // (Debian's 127.0.1.1), which would send peers to themselves.
  if (address && IsLoopback(*address) && strcasecmp(host.c_str(), ComputerName().c_str()) == 0) {
    if (std::optional<uint32_t> own = FirstInterfaceAddress()) return own;
  }
  return address;
}

std::optional<std::string> ResolveHostName(uint32_t network_order, uint32_t timeout_ms) {
  return BoundedLookup<std::string>(
      [network_order]() -> std::optional<std::string> {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = network_order;
        char host[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
          return std::nullopt;
        return std::string(host);
      },
      timeout_ms);
}

}  // namespace platform
