// The object-RPC server: accepts connections on a TCP port and serves each
// one with an ObjectRpcSession on a thread of its own, so calls on different
// connections run in parallel (objects are free-threaded). A method learns
// its caller's address from CallerAddress() (call_context.h).
//
// Limits, so that no peer can hold the server (defaults in brackets): at
// most max_connections [64] are served at once, and at most
// max_connections_per_peer [8] from one peer address; a connection beyond
// either is closed as soon as it is accepted, and on_refused hears of the
// peer once, not again until the peer holds no connection and the server
// has room; a connection must activate within
// frame_timeout_ms [10 s], may then stay idle between calls for
// idle_timeout_ms [5 min], and must deliver the rest of a frame (or take a
// reply) within frame_timeout_ms. A connection that breaks a limit or sends
// a malformed frame is closed and its object released; frames are at most
// kMaxFrameSize (4 MiB), so a connection holds at most that much input.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/com/hresult.h"
#include "platform/com/rpc_wire.h"
#include "platform/net/socket.h"

namespace platform {

// The limit a refused connection met.
enum class ObjectRpcLimit { kConnectionsInAll, kConnectionsPerPeer };

struct ObjectRpcLimits {
  size_t max_connections = 64;
  size_t max_connections_per_peer = 8;
  uint32_t idle_timeout_ms = 5 * 60 * 1000;
  uint32_t frame_timeout_ms = kFrameTimeoutMs;
  // Called on the accepting thread with the peer's address (network byte
  // order); it must not stop the server.
  std::function<void(uint32_t peer, ObjectRpcLimit limit)> on_refused;
};

class ObjectRpcServer {
 public:
  explicit ObjectRpcServer(const ObjectRpcLimits& limits = {}) : limits_(limits) {}
  ~ObjectRpcServer() { Stop(); }
  ObjectRpcServer(const ObjectRpcServer&) = delete;
  ObjectRpcServer& operator=(const ObjectRpcServer&) = delete;

  // Listens on (address, port), address 0 for any, port 0 for a free one.
  // E_FAIL when the port cannot be bound; E_UNEXPECTED when started before.
  HRESULT Start(uint32_t address, uint16_t port);
  // Stops accepting, ends every connection, waits for calls in progress to
  // return and joins every thread, so no method runs after it; the
  // connections' objects are released. A server is started once only.
  void Stop();
  // The port listened on; 0 when not listening.
  uint16_t port() const;
  // Connections being served now; one whose peer left counts until its
  // object is released.
  size_t connections();

 private:
  struct Connection {
    Connection(int s, uint32_t peer) : socket(s), peer(peer) {}
    int socket;  // kInvalidSocket once closed; guarded by mutex_
    const uint32_t peer;  // network byte order
    bool done = false;
    std::thread thread;
  };

  void AcceptLoop();
  void Admit(int socket, uint32_t peer);
  void Serve(Connection* connection);

  const ObjectRpcLimits limits_;
  std::set<uint32_t> refused_;  // peers reported to on_refused; guarded by mutex_
  int listener_ = kInvalidSocket;
  std::unique_ptr<SocketWaiter> waiter_;
  std::thread accept_thread_;
  std::mutex mutex_;
  std::list<Connection> connections_;
};

// The process's server on the object port of this machine
// (ObjectRpcPort()), on the interface address given (0 = any).
HRESULT StartObjectRpcServer(uint32_t interface_address, const ObjectRpcLimits& limits = {});
// Stops it as ObjectRpcServer::Stop does; nothing when it does not run.
void StopObjectRpcServer();

}  // namespace platform
