/*
 * Decides whether text is a dotted address or a host name. It then converts or resolves the text
 * to an IPv4 address, looking the host name up in reverse when given an address.
 */
#include "shared/net/name_resolution.h"

#include <algorithm>

#include "platform/net/ipv4.h"

bool IsDottedAddress(std::string_view text) {
  if (std::ranges::count(text, '.') != 3) return false;
  if (!std::ranges::all_of(text, [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) return false;
  for (size_t start = 0, dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1)
    if (dot - start >= 3) return false;
  return true;
}

uint32_t ResolveHostIP(const std::string& text, std::string* host_name) {
  std::string name;
  uint32_t address = 0;
  if (!IsDottedAddress(text)) {
    std::optional<uint32_t> resolved = platform::ResolveFirstIPv4(text, kNameLookupMs);
    if (resolved) {
      address = *resolved;
      name = text;
    }
  } else if ((address = platform::InetAddr(text)) == platform::kInAddrNone) {
    address = 0;
  } else {
    name = platform::ResolveHostName(address, kNameLookupMs).value_or("");
  }
  // Written on every path, so a failed look-up leaves host_name empty rather than unchanged.
  if (host_name) *host_name = name;
  return address;
}
