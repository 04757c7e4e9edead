/*
 * Opens and drives the client end of an object reference. Open resolves the host, connects to the
 * object port and sends one Activate frame, and it keeps the socket only when the server's
 * Activated answer succeeds. Call then does one frame exchange per method call under mutex_. Any
 * transport or framing error goes through Break, which closes the socket so that every later Call
 * fails at once.
 */
#include "platform/com/rpc_channel.h"

#include <new>

#include "platform/com/rpc_wire.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"

namespace platform {
namespace {

std::optional<uint32_t> HostAddress(const std::string& host) {
  // An empty host means this machine. A dotted address is used as it is, and only other names go
  // to the resolver, bounded by kResolveTimeoutMs.
  if (host.empty()) return InetAddr("127.0.0.1");
  uint32_t dotted = InetAddr(host);
  if (dotted != kInAddrNone) return dotted;
  return ResolveFirstIPv4(host, kResolveTimeoutMs);
}

// One frame from the server; false when the connection is no longer usable.
bool Exchange(int socket, std::span<const uint8_t> frame, std::vector<uint8_t>* reply) {
  return SendFrame(socket, frame, kFrameTimeoutMs) &&
         ReadFrame(socket, kCallTimeoutMs, kFrameTimeoutMs, reply) == IoStatus::kData;
}

}  // namespace

HRESULT RpcChannel::Open(const std::string& host, uint32_t local_address, const CLSID& clsid, const IID& iid,
                         std::unique_ptr<RpcChannel>* channel) {
  std::optional<uint32_t> address = HostAddress(host);
  if (!address) return RPC_S_SERVER_UNAVAILABLE;
  int socket = ConnectTcp(*address, ObjectRpcPort(), local_address, kConnectTimeoutMs);
  if (socket == kInvalidSocket) return RPC_S_SERVER_UNAVAILABLE;

  WireWriter activate(kFrameActivate);
  activate.U32(kRpcMagic);
  activate.U16(kRpcVersion);
  activate.U16(0);
  activate.PutGuid(clsid);
  activate.PutGuid(iid);
  std::vector<uint8_t> reply;
  HRESULT hr = RPC_S_SERVER_UNAVAILABLE;
  if (Exchange(socket, activate.Frame(), &reply)) {
    // The reply must be exactly an Activated type byte and an i32. A different type, or a shorter
    // or longer reply, leaves hr at RPC_S_SERVER_UNAVAILABLE.
    WireReader r(reply);
    bool activated = r.U8() == kFrameActivated;
    HRESULT answer = r.I32();
    if (activated && r.done()) hr = answer;
  }
  // The socket is closed on each failure path, so only the new channel ever owns it.
  if (FAILED(hr)) {
    CloseSocket(socket);
    return hr;
  }
  channel->reset(new (std::nothrow) RpcChannel(socket));
  if (!*channel) {
    CloseSocket(socket);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

RpcChannel::~RpcChannel() { CloseSocket(socket_); }

HRESULT RpcChannel::Break() {
  CloseSocket(socket_);
  socket_ = kInvalidSocket;
  return RPC_S_SERVER_UNAVAILABLE;
}

HRESULT RpcChannel::Call(std::span<const uint8_t> frame, bool* returned, std::vector<uint8_t>* outs) {
  *returned = false;
  // *returned is cleared before waiting for the lock, so it stays false on every path that does
  // not reach a Return frame. The lock keeps one request and its reply from interleaving with
  // another caller's.
  std::lock_guard lock(mutex_);
  if (socket_ == kInvalidSocket) return RPC_S_SERVER_UNAVAILABLE;
  std::vector<uint8_t> reply;
  if (!Exchange(socket_, frame, &reply)) return Break();
  WireReader r(reply);
  const uint8_t type = r.U8();
  const HRESULT hr = r.I32();
  // A reply shorter than a type byte plus an i32 cannot be trusted, so the connection is given up.
  if (r.failed()) return Break();
  // A Fault of exactly five bytes leaves the connection usable. A success HRESULT inside it is
  // reported as E_UNEXPECTED, so the caller always sees a failure.
  if (type == kFrameFault && r.done()) return FAILED(hr) ? hr : E_UNEXPECTED;
  if (type != kFrameReturn) return Break();
  *returned = true;
  std::span<const uint8_t> rest = r.Bytes(r.remaining());
  outs->assign(rest.begin(), rest.end());
  return hr;
}

}  // namespace platform
