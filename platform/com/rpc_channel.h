// RpcChannel: the client end of one object reference on a server: one TCP
// connection to the server's object port, on which the object was
// activated. Proxies send their calls through it.
//
// Calls on one channel go one at a time (a second caller waits for the
// first); calls on different channels run in parallel. Once the connection
// breaks (the server went away, a frame was malformed or did not come in
// time) the channel is closed and every call, from then on, gives
// RPC_S_SERVER_UNAVAILABLE at once. Destroying the channel closes the
// connection, and the server then releases its object.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace platform {

// Bounded waits of the client side.
constexpr uint32_t kResolveTimeoutMs = 3000;  // name look-up
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kCallTimeoutMs = 60000;    // for a reply to begin

class RpcChannel {
 public:
  // Connects from local_address (0: the system's choice) to the object port
  // (ObjectRpcPort()) of host, a name or a dotted address ("" is this
  // machine, as 127.0.0.1), and activates clsid for interface iid there.
  // RPC_S_SERVER_UNAVAILABLE when the host cannot be resolved or reached or
  // does not answer, or local_address is not this machine's; else the
  // server's answer (REGDB_E_CLASSNOTREG, E_NOINTERFACE, ...).
  static HRESULT Open(const std::string& host, uint32_t local_address, const CLSID& clsid, const IID& iid,
                      std::unique_ptr<RpcChannel>* channel);
  ~RpcChannel();
  RpcChannel(const RpcChannel&) = delete;
  RpcChannel& operator=(const RpcChannel&) = delete;

  // Sends one call frame and waits for its answer. For a Return frame:
  // *returned is set, *outs gets the out-argument bytes and the method's
  // HRESULT is the result. Otherwise *returned is false and the result is
  // the fault's HRESULT or RPC_S_SERVER_UNAVAILABLE.
  HRESULT Call(std::span<const uint8_t> frame, bool* returned, std::vector<uint8_t>* outs);

 private:
  explicit RpcChannel(int socket) : socket_(socket) {}
  // Closes the connection for good. REQUIRES: mutex_ held.
  HRESULT Break();

  std::mutex mutex_;
  int socket_;
};

}  // namespace platform
