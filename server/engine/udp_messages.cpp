#include "server/engine/udp_messages.h"

#include "shared/log/server_log.h"

bool ProcUdpMsg(EngineContext& ctx, const Datagram& datagram, uint32_t source) {
  CServerLog::WriteVerbose("[ProcUdpMsg()] Processing UDP message, id = %d.", datagram.id());
  if (datagram.version() != kWireVersion) CServerLog::WriteVerbose("[ProcUdpMsg()] Unknown message version.");
  switch (datagram.id()) {
    case kMsgSearch:
    case kMsgServerInfoRequest:
      ctx.net.SendToClient(ctx.server_info, source);
      break;
    case kMsgNote:
    case kMsgPing:
    case kMsgServerStopping:
    case kMsgMulticastProbe:
      break;  // the server's own multicast traffic
    case kMsgMulticastAck: {
      MulticastAckDatagram ack = ReceivedDatagram<MulticastAckDatagram>(datagram.bytes());
      ctx.clients.MulticastReport(ack.user(), ack.machine(), 1);
      break;
    }
    case kMsgAlive: {
      UserDatagram alive = ReceivedDatagram<UserDatagram>(datagram.bytes());
      ctx.clients.SeenAlive(alive.user(), alive.machine(), ctx.now(), 0);
      break;
    }
    case kMsgLogout: {
      UserDatagram logout = ReceivedDatagram<UserDatagram>(datagram.bytes());
      CServerLog::WriteVerbose("[ProcUdpMsg()] User: %s on Machine: %s logout OK.", logout.user().c_str(),
                               logout.machine().c_str());
      ctx.clients.LogOut(logout.user(), logout.machine());
      break;
    }
    default:
      CServerLog::Write("[ProcUdpMsg()] Unknown message, message id = %d. Ignoring", datagram.id());
  }
  return true;
}
