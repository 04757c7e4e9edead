// Test support: whether this process runs in a network of its own, as
// tests/support/in-private-network makes it (the loopback its only
// interface), so a test may use fixed ports and multicast.
#pragma once

#include <fstream>
#include <string>

namespace platform::testing {

inline bool InPrivateNetwork() {
  // /proc/self/net follows this process's network namespace; /sys does not.
  std::ifstream dev("/proc/self/net/dev");
  std::string line;
  int interfaces = 0;
  bool loopback = false;
  while (std::getline(dev, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    ++interfaces;
    size_t name = line.find_first_not_of(' ');
    loopback = loopback || line.substr(name, colon - name) == "lo";
  }
  return interfaces == 1 && loopback;
}

}  // namespace platform::testing
