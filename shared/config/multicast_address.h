// Which multicast group addresses a user may configure: the administrable
// range 224.0.1.0 to 239.255.255.255, never the local-network block
// 224.0.0.x. Every program that takes a group address from a person checks
// it here.
#pragma once

#include <string_view>

// The text must already be trimmed. At most 15 characters of digits and dots,
// four numbers of at most three digits each; anything after the fourth number
// is not looked at (the settings of earlier installations may rely on that).
bool IsValidMulticastAddress(std::string_view text);
