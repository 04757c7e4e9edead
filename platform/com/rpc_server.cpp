/*
 * Runs the object-RPC server. Start opens the listener and a thread running AcceptLoop, which
 * hands each accepted socket to Admit. Admit reaps finished connections, applies the connection
 * limits under mutex_, and starts a Serve thread for each admitted connection. Serve drives one
 * ObjectRpcSession until the peer leaves, a limit is broken or the session ends it, then marks its
 * Connection done for the next Admit or Stop to join. Stop wakes the accept thread, shuts every
 * connection down and joins all threads.
 */
#include "platform/com/rpc_server.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/com/call_context.h"
#include "platform/com/rpc_session.h"

namespace platform {
namespace {

constexpr int kBacklog = 64;

std::mutex g_process_mutex;
std::unique_ptr<ObjectRpcServer> g_process_server;

}  // namespace

HRESULT ObjectRpcServer::Start(uint32_t address, uint16_t port) {
  // A non-null waiter_ marks the server as started even when that start failed, so a second Start
  // gives E_UNEXPECTED.
  if (waiter_) return E_UNEXPECTED;
  waiter_ = std::make_unique<SocketWaiter>();
  listener_ = OpenTcpListener(address, port, kBacklog);
  if (listener_ == kInvalidSocket || !waiter_->ok()) {
    CloseSocket(listener_);
    listener_ = kInvalidSocket;
    return E_FAIL;
  }
  try {
    accept_thread_ = std::thread(&ObjectRpcServer::AcceptLoop, this);
  } catch (const std::system_error&) {
    CloseSocket(listener_);
    listener_ = kInvalidSocket;
    return E_FAIL;
  }
  return S_OK;
}

void ObjectRpcServer::Stop() {
  if (!accept_thread_.joinable()) return;
  // Wake ends the wait in AcceptLoop, the only way its loop exits. The listener is closed only
  // after the join, so the accept thread is done with it.
  waiter_->Wake();
  accept_thread_.join();
  CloseSocket(listener_);
  listener_ = kInvalidSocket;
  {
    std::lock_guard lock(mutex_);
    // Shutting down each socket makes the read in its Serve thread return, so the joins below can
    // finish. Serve replaces a closed socket with kInvalidSocket under this same mutex.
    for (Connection& c : connections_) ShutdownConnection(c.socket);
  }
  // Only the accept thread changed the list; each thread takes mutex_ as it
  // ends, so they are joined without it.
  for (Connection& c : connections_) c.thread.join();
  connections_.clear();
}

uint16_t ObjectRpcServer::port() const {
  std::optional<SocketAddress> local = LocalAddress(listener_);
  return local ? local->port : 0;
}

size_t ObjectRpcServer::connections() {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::ranges::count(connections_, false, &Connection::done));
}

void ObjectRpcServer::AcceptLoop() {
  const int sockets[] = {listener_};
  bool readable[1];
  while (waiter_->WaitReadable(sockets, readable)) {
    uint32_t peer = 0;
    int socket = AcceptConnection(listener_, &peer);
    if (socket == kInvalidSocket) {
      // Out of descriptors, say: the listener stays readable, so wait a little.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    Admit(socket, peer);
  }
}

void ObjectRpcServer::Admit(int socket, uint32_t peer) {
  std::optional<ObjectRpcLimit> refusal;
  bool reported = false;
  {
    std::lock_guard lock(mutex_);
    size_t live = 0, from_peer = 0;
    std::set<uint32_t> holding;
    // In one pass, finished connections are joined and dropped, and the live count, this peer's
    // count and the set of peers still holding a connection are gathered.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done) {
        it->thread.join();  // it has let go of everything but its return
        it = connections_.erase(it);
      } else {
        ++live;
        from_peer += it->peer == peer;
        holding.insert(it->peer);
        ++it;
      }
    }
    // A peer leaves refused_ only when it holds no connection and there is room, so on_refused
    // hears of it again only after that. For example, with the per-peer limit of 8, a peer's ninth
    // and later connections are reported once.
    if (live < limits_.max_connections) std::erase_if(refused_, [&](uint32_t p) { return !holding.contains(p); });
    if (live >= limits_.max_connections)
      refusal = ObjectRpcLimit::kConnectionsInAll;
    else if (from_peer >= limits_.max_connections_per_peer)
      refusal = ObjectRpcLimit::kConnectionsPerPeer;
    if (refusal) {
      reported = refused_.insert(peer).second;
    } else {
      // connections_ is a std::list, so the pointer passed to Serve stays valid while other
      // entries are erased.
      Connection& connection = connections_.emplace_back(socket, peer);
      try {
        connection.thread = std::thread(&ObjectRpcServer::Serve, this, &connection);
      } catch (const std::system_error&) {
        CloseSocket(socket);
        // If the thread cannot be started, the entry is dropped again and its socket closed, and
        // on_refused is not called.
        connections_.pop_back();
      }
      return;
    }
  }
  // Reported before the peer sees its connection close.
  if (reported && limits_.on_refused) limits_.on_refused(peer, *refusal);
  CloseSocket(socket);
}

void ObjectRpcServer::Serve(Connection* connection) {
  const int socket = connection->socket;
  {
    ScopedCallerAddress caller(connection->peer);
    ObjectRpcSession session;
    std::vector<uint8_t> frame, reply;
    for (;;) {
      // Before activation, the first frame must begin within frame_timeout_ms. After it, the wait
      // for the next call's first byte is idle_timeout_ms. The rest of every frame has
      // frame_timeout_ms.
      const uint32_t wait = session.activated() ? limits_.idle_timeout_ms : limits_.frame_timeout_ms;
      if (ReadFrame(socket, wait, limits_.frame_timeout_ms, &frame) != IoStatus::kData) break;
      const bool keep = session.HandleFrame(frame, &reply);
      // An empty reply means nothing to send. A failed send ends the connection even when the
      // session would go on.
      if (!reply.empty() && !SendFrame(socket, reply, limits_.frame_timeout_ms)) break;
      if (!keep) break;
    }
  }  // the object is released before its connection closes
  // The closed socket and done are published under the lock, so Admit or Stop joins this thread
  // only when it has nothing left to do but return.
  std::lock_guard lock(mutex_);
  CloseSocket(connection->socket);
  connection->socket = kInvalidSocket;
  connection->done = true;
}

HRESULT StartObjectRpcServer(uint32_t interface_address, const ObjectRpcLimits& limits) {
  std::lock_guard lock(g_process_mutex);
  // Only one process server runs at a time. It is kept only when Start succeeded, so a failed
  // start can be tried again.
  if (g_process_server) return E_UNEXPECTED;
  auto server = std::make_unique<ObjectRpcServer>(limits);
  HRESULT hr = server->Start(interface_address, ObjectRpcPort());
  if (SUCCEEDED(hr)) g_process_server = std::move(server);
  return hr;
}

void StopObjectRpcServer() {
  std::unique_ptr<ObjectRpcServer> server;
  {
    std::lock_guard lock(g_process_mutex);
    server = std::move(g_process_server);
  }
  // Destroying the server runs Stop and its joins outside g_process_mutex, so another thread's
  // StartObjectRpcServer or StopObjectRpcServer is not held up by them.
  server.reset();
}

}  // namespace platform
