// Datagrams from clients to the server's UDP port and the multicast group:
// searches, multicast acknowledgements, alive answers and logouts.
#pragma once

#include <chrono>
#include <cstdint>

#include "server/engine/engine_context.h"

// Handles one received datagram from `source` (network byte order) that
// arrived at `arrived`: a logout that arrived before its user's newest login
// was made speaks for an older one, and ends nothing.
void ProcUdpMsg(EngineContext& ctx, const Datagram& datagram, uint32_t source,
                std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now());
