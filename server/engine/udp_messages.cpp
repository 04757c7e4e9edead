/*
 * Dispatches one datagram from the server's UDP port or multicast group by its id. Searches and
 * server info requests get ctx.server_info sent back to the source, as far as the per-source
 * CSearchLimit allows. Acknowledgements, alive answers and logouts change the sender's login in
 * ctx.clients only when NotFrom finds no login of that user and machine at another address. Kinds
 * the server multicasts itself are dropped without a word, and unknown ids are logged.
 */
#include "server/engine/udp_messages.h"

#include <algorithm>
#include <iterator>

#include "platform/net/ipv4.h"
#include "shared/log/server_log.h"

namespace {

// Logout, alive and multicast acknowledgements speak for a login: they
// count only from that login's address. NotFrom tells, and logs, when a
// login of the user and machine has another address.
bool NotFrom(EngineContext& ctx, int id, const std::string& user, const std::string& machine, uint32_t source,
             bool* logged_in = nullptr) {
  uint32_t address = 0;
  const bool found = ctx.clients.GetLoginAddress(user, machine, &address);
  if (logged_in) *logged_in = found;
  // A missing login also returns false, so an alive or logout for an unknown user still reaches
  // the client list; only the acknowledgement looks at logged_in.
  if (!found || address == source) return false;
  CServerLog::WriteVerbose("[ProcUdpMsg()] Ignoring message id = %d for user: %s on machine: %s from %s.", id,
                           user.c_str(), machine.c_str(), platform::FormatIPv4(source).c_str());
  return true;
}

}  // namespace

void ProcUdpMsg(EngineContext& ctx, const Datagram& datagram, uint32_t source,
                std::chrono::steady_clock::time_point arrived) {
  CServerLog::WriteVerbose("[ProcUdpMsg()] Processing UDP message, id = %d.", datagram.id());
  if (datagram.version() != kWireVersion) CServerLog::WriteVerbose("[ProcUdpMsg()] Unknown message version.");
  // The server's own multicasts come back to it through the group; dropping them here keeps them
  // out of the unknown-message log line.
  if (std::ranges::find(kServerMulticastKinds, datagram.id()) != std::end(kServerMulticastKinds)) return;
  // A wrong version is only logged above; the datagram is still handled.
  switch (datagram.id()) {
    case kMsgSearch:
    case kMsgServerInfoRequest: {
      CSearchLimit::Decision decision = ctx.searches->Search(source, ctx.tick_ms());
      // Only the first refusal of a run is logged, so a flood writes one line instead of one per
      // datagram.
      if (decision.answer)
        ctx.net.SendToClient(ctx.server_info, source);
      else if (decision.first_refusal)
        CServerLog::Write("[ProcUdpMsg()] Searches from %s come too fast, answering %u a second.",
                          platform::FormatIPv4(source).c_str(), CSearchLimit::kPerSecond);
      break;
    }
    case kMsgMulticastAck: {
      MulticastAckDatagram ack = ReceivedDatagram<MulticastAckDatagram>(datagram.bytes());
      bool logged_in = false;
      // Counted only when a login exists and came from this source; an acknowledgement for a user
      // who is not logged in changes nothing.
      if (!NotFrom(ctx, datagram.id(), ack.user(), ack.machine(), source, &logged_in) && logged_in)
        ctx.clients.MulticastReport(ack.user(), ack.machine(), 1);
      break;
    }
    case kMsgAlive: {
      UserDatagram alive = ReceivedDatagram<UserDatagram>(datagram.bytes());
      if (!NotFrom(ctx, datagram.id(), alive.user(), alive.machine(), source))
        ctx.clients.SeenAlive(alive.user(), alive.machine(), ctx.now(), 0);
      break;
    }
    case kMsgLogout: {
      UserDatagram logout = ReceivedDatagram<UserDatagram>(datagram.bytes());
      if (NotFrom(ctx, datagram.id(), logout.user(), logout.machine(), source)) break;
      // LogOut gets the arrival time, so a logout that arrived before the newest login was made
      // ends nothing and is logged with the same ignore line that NotFrom writes.
      if (!ctx.clients.LogOut(logout.user(), logout.machine(), arrived)) {
        CServerLog::WriteVerbose("[ProcUdpMsg()] Ignoring message id = %d for user: %s on machine: %s from %s.",
                                 datagram.id(), logout.user().c_str(), logout.machine().c_str(),
                                 platform::FormatIPv4(source).c_str());
        break;
      }
      CServerLog::WriteVerbose("[ProcUdpMsg()] User: %s on Machine: %s logout OK.", logout.user().c_str(),
                               logout.machine().c_str());
      break;
    }
    default:
      CServerLog::Write("[ProcUdpMsg()] Unknown message, message id = %d. Ignoring", datagram.id());
  }
}
