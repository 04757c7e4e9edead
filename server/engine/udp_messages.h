// Datagrams from clients to the server's UDP port and the multicast group:
// searches, multicast acknowledgements, alive answers and logouts.
#pragma once

#include <cstdint>

#include "server/engine/engine_context.h"

// Handles one received datagram from `source` (network byte order).
bool ProcUdpMsg(EngineContext& ctx, const Datagram& datagram, uint32_t source);
