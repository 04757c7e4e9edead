// Turning the name of a machine, or its address as text, into an IPv4
// address, with the look-up bounded at about 3 s.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kNameLookupMs = 3000;

// True when the text is taken as an address rather than a host name: exactly
// three dots, digits otherwise, and each part before a dot shorter than 3
// characters. So "10.1.1.5" is an address and "192.168.1.10" a name (which
// the resolver still reads as numbers).
bool IsDottedAddress(std::string_view text);

// The address (network byte order) of a host name or dotted address; 0 when
// a name does not resolve in time or the text is no address. An address is
// converted directly and its host name looked up in reverse; a name is
// looked up as given. host_name, when not null, gets the host name (empty
// when none was found).
uint32_t ResolveHostIP(const std::string& text, std::string* host_name);
