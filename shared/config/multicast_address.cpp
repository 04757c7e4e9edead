/*
 * Accepts a group address only if it is at most 15 characters, its four dotted numbers parse, the
 * first is 224 to 239, the others are at most 255, and it is not 224.0.0.x.
 */
#include "shared/config/multicast_address.h"

#include "shared/config/dotted_address.h"

bool IsValidMulticastAddress(std::string_view text) {
  if (text.size() > 15) return false;
  const std::optional<std::array<int, 4>> parts = ReadDottedNumbers(text);
  if (!parts) return false;
  const auto [a, b, c, d] = *parts;
  if (a < 224 || a > 239 || b > 255 || c > 255 || d > 255) return false;
  return !(a == 224 && b == 0 && c == 0);
}
