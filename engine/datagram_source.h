// Which datagrams a client acts on, by who sent them. Any host on the LAN
// can send to the client's port and to the group, so only the server the
// client knows may hand it notes, pings, probes and session messages; and
// since whoever answers a search becomes the server, a server's
// information is taken only while a search runs.
#pragma once

#include <cstdint>

#include "shared/wire/datagram.h"

// True when a client whose server has address server_ip (0: none known yet)
// acts on datagram `id` from source (both in network byte order). Ids it
// has no use for are never acted on.
inline bool ActsOnDatagram(uint16_t id, uint32_t source, uint32_t server_ip, bool searching) {
  switch (id) {
    case kMsgNote:
    case kMsgPing:
    case kMsgMulticastProbe:
    case kMsgSessionCleared:
    case kMsgSubscriptionsChanged: return server_ip != 0 && source == server_ip;
    case kMsgServerInfo: return searching;
    default: return false;
  }
}
