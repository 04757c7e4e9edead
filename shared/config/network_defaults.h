// The network values the service and its clients start from when nothing is
// configured.
#pragma once

#include <cstdint>

constexpr uint16_t kDefaultConnPort = 50782;
constexpr uint16_t kDefaultMCastPort = 50587;
constexpr uint16_t kDefaultUdpPort = 51873;
constexpr uint16_t kDefaultClientPort = 50398;
constexpr char kDefaultMCastAddr[] = "225.45.235.34";
constexpr uint16_t kDefaultMCastHops = 50;
