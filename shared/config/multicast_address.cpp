#include "shared/config/multicast_address.h"

#include <cstdio>
#include <string>

bool IsValidMulticastAddress(std::string_view text) {
  if (text.size() > 15) return false;
  for (char c : text)
    if (c != '.' && (c < '0' || c > '9')) return false;
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(std::string(text).c_str(), "%3d.%3d.%3d.%3d", &a, &b, &c, &d) != 4) return false;
  if (a < 224 || a > 239 || b > 255 || c > 255 || d > 255) return false;
  return !(a == 224 && b == 0 && c == 0);
}
