// IPv4 addresses in the forms the system keeps them: dotted text and 32-bit
// values in network byte order (first byte of the text in the lowest byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

constexpr uint32_t kInAddrNone = 0xFFFFFFFF;

// Reads an address as inet_addr does ("a.b.c.d", also the shorter and
// hexadecimal forms). kInAddrNone when the text is not an address.
uint32_t InetAddr(const std::string& text);

// "%d.%d.%d.%d", first byte first.
std::string FormatIPv4(uint32_t network_order);

// True when address is assigned to one of this machine's interfaces that
// is up, so that connections can leave from it; false for 0.
bool IsLocalAddress(uint32_t network_order);

// The first IPv4 address a host name resolves to, waiting at most
// timeout_ms; nothing when the name is unknown or the wait runs out. The
// machine's own computer name, when it resolves to a loopback address,
// gives the first address of an interface that is up instead, if any.
std::optional<uint32_t> ResolveFirstIPv4(const std::string& host, uint32_t timeout_ms);

// The host name an address resolves back to, waiting at most timeout_ms;
// nothing when the address has no name or the wait runs out.
std::optional<std::string> ResolveHostName(uint32_t network_order, uint32_t timeout_ms);

}  // namespace platform
