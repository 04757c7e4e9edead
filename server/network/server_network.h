// The server's network object: owns every socket of the server. Its read
// thread receives datagrams on the server UDP port and the multicast group
// and accepts connections on the connection port, and queues them, but for
// the connections its taker handles at once; the engine threads, post
// threads, the pinger and the COM methods send through it and read and
// write the connections they took from the queue.
//
// No peer can hold the connection port: every request must be read within
// one deadline from its accept, and a peer address keeps a bounded number
// of connections open. What is refused for a peer is logged once, until the
// peer has no connection left or the queue has room again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "server/engine/server_net.h"
#include "server/network/net_queue.h"
#include "server/server_config.h"
#include "shared/net/connection_io.h"
#include "shared/wire/datagram.h"

// The connection port's limits; tests make them small.
struct RequestLimits {
  // All the reads of a request end this long after its connection was
  // accepted, however its bytes trickle in.
  uint32_t request_ms = kConnectionWaitMs;
  // Connections of one peer address accepted and not yet closed; one more is
  // closed at once. A machine's desktop, quillctl and quillcmd stay well
  // below it.
  size_t per_peer = 8;
};

class CServerNetwork : public IServerNet {
 public:
  static constexpr int kNetError = -1;
  // Handles a connection the read thread accepted, on that thread, or
  // declines it (false) for the queue.
  using ConnectionTaker = std::function<bool(int socket, uint32_t peer)>;

  explicit CServerNetwork(CNetQueue& queue, const RequestLimits& limits = {}) : m_Queue(queue), m_Limits(limits) {}
  // Shuts down if that has not been done.
  ~CServerNetwork() override;
  CServerNetwork(const CServerNetwork&) = delete;
  CServerNetwork& operator=(const CServerNetwork&) = delete;

  // Reads the network settings, creates the sockets and starts the read
  // thread. True when the thread runs.
  bool InitNetwork();
  // Creates the four sockets. False when the multicast, server UDP or
  // listening socket could not be made.
  bool ConfigPort();
  // Rebuilds the server-information record in the registry, resolving the
  // computer's own name when no interface is configured.
  static void WriteServerConfig();

  // 660 bytes from m_OutUDPSocket to (address, client UDP port); address in
  // network byte order. False when the send reports an error.
  bool SendToClient(const Datagram& datagram, uint32_t address) override;
  // 660 bytes from m_OutUDPSocket to (multicast group, multicast port).
  bool SendToGroup(const Datagram& datagram) override;

  // Reads buffer.size() bytes from a connection in as many receives as it
  // takes, all ending by the request's deadline (request_ms after the accept;
  // past it only what has arrived is taken). Returns the bytes read, fewer
  // when the peer closed or the deadline came; kNetError for an empty buffer
  // or a receive that fails outright. A receive takes what has come of the
  // request, up to kReadAhead bytes, and keeps what the read did not ask for
  // for the connection's next reads, so a request that came whole is read in
  // one receive however many reads take it apart.
  int ReadFromConnect(int socket, std::span<uint8_t> buffer) override;
  // Receives what has come the same way, and copies it out without taking it.
  int PeekConnection(int socket, std::span<uint8_t> buffer) override;
  // Writes all of data, waiting at most 5000 ms. The length, or kNetError on
  // an error or time-out.
  int WriteToConnect(int socket, std::span<const uint8_t> data) override;
  // Closes the connection; its peer may open another in its place.
  void CloseConnection(int socket) override;

  // Offers every admitted connection to `taker` before queueing it; an
  // empty one stops the offers, once any call in progress has returned.
  void SetConnectionTaker(ConnectionTaker taker);

  // Tells the group the server stops (datagram 204), ends the read thread
  // and closes every socket. Later calls do nothing.
  void Shutdown();

  // The settings in use, read by InitNetwork.
  const NetworkSettings& settings() const { return m_Settings; }
  // The address every socket is bound to (network byte order, 0 = any).
  uint32_t interface_address() const { return m_InterfaceAddress; }

 private:
  struct OpenConnection {
    uint32_t peer;
    ConnectionClock::time_point deadline;
    std::vector<uint8_t> ahead;  // received, not yet read
  };
  struct PeerConnections {
    size_t open = 0;
    bool refused = false;  // a refusal was logged since the peer had none open
  };

  void ReadThread();
  void QueueDatagram(int socket, NetItemKind kind);
  void QueueConnection();
  bool Admit(int socket, uint32_t peer);
  bool Queue(const NetQueueItem& item,
             std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now());
  // Moves what was read ahead on the connection into the front of buffer;
  // the count, with the connection's deadline.
  size_t TakeReadAhead(int socket, std::span<uint8_t> buffer, ConnectionClock::time_point* deadline);
  // Receives, without waiting, what has come of the request behind what was
  // read ahead, up to kReadAhead bytes in all; false when nothing came.
  bool ReceiveAhead(int socket);

  CNetQueue& m_Queue;
  const RequestLimits m_Limits;
  std::mutex m_ConnLock;
  std::map<int, OpenConnection> m_Open;         // by socket; guarded by m_ConnLock
  std::map<uint32_t, PeerConnections> m_Peers;  // by address; guarded by m_ConnLock
  std::set<uint32_t> m_QueueRefused;            // peers logged for a full queue; read thread only
  std::mutex m_TakerLock;                       // held while the taker runs
  ConnectionTaker m_Taker;                      // guarded by m_TakerLock
  NetworkSettings m_Settings;
  uint32_t m_InterfaceAddress = 0;  // network byte order, 0 = any
  uint32_t m_GroupAddress = 0;
  int m_MCastSocket = platform::kInvalidSocket;
  int m_UDPSocket = platform::kInvalidSocket;
  int m_ListenSocket = platform::kInvalidSocket;
  int m_OutUDPSocket = platform::kInvalidSocket;
  platform::SocketWaiter m_Waiter;
  std::thread m_ReadThread;
  std::atomic<bool> m_bStop = false;
  std::atomic<bool> m_bClosing = false;
  bool m_bShutDown = false;
};
