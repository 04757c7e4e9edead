// The network values the service and its clients start from when nothing is
// configured.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t kDefaultConnPort = 50782;
constexpr uint16_t kDefaultMCastPort = 50587;
constexpr uint16_t kDefaultUdpPort = 51873;
constexpr uint16_t kDefaultClientPort = 50398;
constexpr char kDefaultMCastAddr[] = "225.45.235.34";
constexpr uint16_t kDefaultMCastHops = 50;

// One machine's network values, each from its registry value or its
// default: the service reads its own key, a client its Client key (where the
// ports are the server's it talks to).
struct NetworkSettings {
  uint16_t conn_port = kDefaultConnPort;
  uint16_t udp_port = kDefaultUdpPort;
  uint16_t mcast_port = kDefaultMCastPort;
  uint16_t client_port = kDefaultClientPort;
  std::string interface_address;  // empty: every interface
  std::string mcast_group = kDefaultMCastAddr;
  uint16_t mcast_hops = kDefaultMCastHops;
};
