#include "server/network/server_network.h"

#include <algorithm>
#include <array>

#include "platform/kernel/start_thread.h"
#include "platform/net/ipv4.h"
#include "shared/net/connection_io.h"
#include "shared/net/name_resolution.h"
#include "shared/log/server_log.h"

namespace {

constexpr int kMCastSocketTtl = 50;
// Connections the system holds until the read thread accepts them. With
// room for only one, two machines connecting at once lose a handshake and
// wait a second or more for the system's retry; admission and the bounded
// queue, not the backlog, keep one peer from taking the rest's share.
constexpr int kListenBacklog = 128;
// What each datagram socket asks for (the system may give less): room for
// an answer from every client the server holds, several times over.
constexpr int kDatagramRoom = 2 << 20;
// Peers named in the log while the queue is full: a datagram's source can be
// forged, so each one could otherwise claim a line of its own.
constexpr size_t kQueueRefusalsLogged = 16;

}  // namespace

CServerNetwork::~CServerNetwork() { Shutdown(); }

bool CServerNetwork::InitNetwork() {
  m_Settings = CServerConfig::ReadNetworkSettings();
  // A stored hop count of 0 would keep every group note on this machine; the
  // engine threads and the rebuilt record both read 0 as 50.
  if (m_Settings.mcast_hops == 0) m_Settings.mcast_hops = kDefaultMCastHops;
  if (!m_Settings.interface_address.empty()) m_InterfaceAddress = platform::InetAddr(m_Settings.interface_address);

  const bool started =
      ConfigPort() && m_Waiter.ok() && platform::StartThread(&m_ReadThread, [this] { ReadThread(); });

  CServerLog::Write("[InitNetwork()] using multicast address: %s, number of hops: %d", m_Settings.mcast_group.c_str(),
                    m_Settings.mcast_hops);
  if (std::optional<platform::SocketAddress> local = platform::LocalAddress(m_OutUDPSocket))
    CServerLog::Write("[InitNetwork()] bound to network interface: %s", platform::FormatIPv4(local->address).c_str());
  else
    CServerLog::Write("[InitNetwork()] getsockname returns error, unable to determine network interface bound to.");
  return started;
}

bool CServerNetwork::ConfigPort() {
  // Each socket that cannot be had is named in the log with its address,
  // port and the system's reason, so an administrator knows what to free.
  const std::string address = platform::FormatIPv4(m_InterfaceAddress);
  auto opened = [&](int socket, const char* what, const std::string& where, uint16_t port) {
    if (socket == platform::kInvalidSocket)
      CServerLog::Write("[ConfigPort()] ERROR, unable to open the %s on %s port %u: %s.", what, where.c_str(), port,
                        platform::LastOpenError().c_str());
    return socket;
  };
  m_GroupAddress = platform::InetAddr(m_Settings.mcast_group);
  m_MCastSocket = opened(platform::OpenMulticastSocket(m_Settings.mcast_port, m_GroupAddress, m_InterfaceAddress),
                         "multicast socket", m_Settings.mcast_group, m_Settings.mcast_port);
  // A fixed time to live, not the configured hops; the server never sends
  // from this socket, so failing to set it changes nothing.
  if (m_MCastSocket != platform::kInvalidSocket)
    platform::SetMulticastSending(m_MCastSocket, kMCastSocketTtl, m_InterfaceAddress);
  m_UDPSocket = opened(platform::OpenUdpSocket(m_InterfaceAddress, m_Settings.udp_port), "UDP socket", address,
                       m_Settings.udp_port);
  m_ListenSocket = opened(platform::OpenTcpListener(m_InterfaceAddress, m_Settings.conn_port, kListenBacklog),
                          "connection port", address, m_Settings.conn_port);
  m_OutUDPSocket = opened(platform::OpenUdpSocket(m_InterfaceAddress, 0), "sending socket", address, 0);
  if (m_MCastSocket == platform::kInvalidSocket || m_UDPSocket == platform::kInvalidSocket ||
      m_ListenSocket == platform::kInvalidSocket)
    return false;
  // The answers of every client come together (ping answers within their
  // window, acknowledgements of the probes of a crowd of logins): the
  // system's default room holds about 90 of them, and what comes while the
  // read thread waits for a processor beyond that is lost.
  for (int socket : {m_UDPSocket, m_MCastSocket})
    if (!platform::SetReceiveRoom(socket, kDatagramRoom))
      CServerLog::Write("[ConfigPort()] Warning, unable to enlarge the receive buffer of a datagram socket.");
  // Every group note, ping and probe would otherwise wake the read thread and
  // an engine thread to be dropped, on the way of the note to its group.
  // Where the system refuses, the engine drops them.
  platform::DropDatagramsLeadingWith(m_MCastSocket, kServerMulticastKinds);
  if (!platform::SetMulticastSending(m_OutUDPSocket, m_Settings.mcast_hops, m_InterfaceAddress))
    CServerLog::Write("[ConfigPort()] Warning, unable to set ttl for m_OutUDPSocket.");
  return true;
}

void CServerNetwork::WriteServerConfig() {
  CServerConfig::RebuildServerInfo([](const std::string& name) -> std::optional<uint32_t> {
    uint32_t address = ResolveHostIP(name, nullptr);
    return address ? std::optional(address) : std::nullopt;
  });
}

void CServerNetwork::ReadThread() {
  const int sockets[] = {m_MCastSocket, m_UDPSocket, m_ListenSocket};
  bool readable[std::size(sockets)];
  while (!m_bStop && !m_bClosing) {
    bool ready = m_Waiter.WaitReadable(sockets, readable);
    if (m_bStop || m_bClosing || !ready) break;
    if (readable[0]) QueueDatagram(m_MCastSocket, kNetItemMulticast);
    if (readable[1]) QueueDatagram(m_UDPSocket, kNetItemDatagram);
    if (readable[2]) QueueConnection();
  }
}

void CServerNetwork::QueueDatagram(int socket, NetItemKind kind) {
  // A fresh item is zeroed, so a short datagram is queued zero-filled.
  NetQueueItem item;
  uint32_t source = 0;
  // When the datagram reached this machine, not when this thread read it: a
  // logout that came before a login ends no login made after it, however
  // late this thread gets to it.
  std::chrono::steady_clock::time_point arrived;
  if (platform::ReceiveDatagram(socket, item.datagram_bytes(), &source, &arrived) < 0) return;
  item.set_kind(kind);
  item.set_socket(platform::kInvalidSocket);
  item.set_source_address(source);
  Queue(item, arrived);
}

void CServerNetwork::QueueConnection() {
  uint32_t peer = 0;
  int socket = platform::AcceptConnection(m_ListenSocket, &peer);
  if (socket == platform::kInvalidSocket) return;
  if (!Admit(socket, peer)) {
    platform::CloseSocket(socket);
    return;
  }
  {
    std::lock_guard lock(m_TakerLock);
    if (m_Taker && m_Taker(socket, peer)) return;
  }
  const NetQueueItem item = NetQueueItem::Connection(socket, peer);
  // Nobody else would ever close a connection the queue could not take.
  if (!Queue(item)) CloseConnection(socket);
}

bool CServerNetwork::Admit(int socket, uint32_t peer) {
  {
    std::lock_guard lock(m_ConnLock);
    PeerConnections& connections = m_Peers[peer];
    if (connections.open < m_Limits.per_peer) {
      ++connections.open;
      m_Open[socket] = {peer, ConnectionClock::now() + std::chrono::milliseconds(m_Limits.request_ms)};
      return true;
    }
    if (connections.refused) return false;
    connections.refused = true;
  }
  CServerLog::Write("[QueueConnection()] Refused connections from %s: %zu connections from one address already open.",
                    platform::FormatIPv4(peer).c_str(), m_Limits.per_peer);
  return false;
}

bool CServerNetwork::Queue(const NetQueueItem& item, std::chrono::steady_clock::time_point arrived) {
  if (m_Queue.Push(item, arrived)) {
    // Refusals are logged afresh once the queue has drained to half.
    if (!m_QueueRefused.empty() && m_Queue.count() <= m_Queue.max_items() / 2) m_QueueRefused.clear();
    return true;
  }
  if (m_QueueRefused.size() < kQueueRefusalsLogged && m_QueueRefused.insert(item.source_address()).second)
    CServerLog::Write("[ReadThread()] Network queue full at %zu items, dropping what %s sends.", m_Queue.max_items(),
                      platform::FormatIPv4(item.source_address()).c_str());
  return false;
}

size_t CServerNetwork::TakeReadAhead(int socket, std::span<uint8_t> buffer, ConnectionClock::time_point* deadline) {
  std::lock_guard lock(m_ConnLock);
  auto it = m_Open.find(socket);
  if (it == m_Open.end()) {
    *deadline = ConnectionClock::now() + std::chrono::milliseconds(m_Limits.request_ms);
    return 0;
  }
  *deadline = it->second.deadline;
  std::vector<uint8_t>& ahead = it->second.ahead;
  const size_t n = std::min(ahead.size(), buffer.size());
  std::copy_n(ahead.begin(), n, buffer.begin());
  ahead.erase(ahead.begin(), ahead.begin() + static_cast<long>(n));
  return n;
}

// Only the thread that holds a connection reads it, so its bytes ahead
// change under no other thread between the two locks.
bool CServerNetwork::ReceiveAhead(int socket) {
  size_t room;
  {
    std::lock_guard lock(m_ConnLock);
    auto it = m_Open.find(socket);
    if (it == m_Open.end() || it->second.ahead.size() >= kReadAhead) return false;
    room = kReadAhead - it->second.ahead.size();
  }
  std::array<uint8_t, kReadAhead> bytes;
  platform::IoResult now = platform::ReceiveTimed(socket, std::span(bytes).first(room), 0);
  if (now.status != platform::IoStatus::kData) return false;
  std::lock_guard lock(m_ConnLock);
  auto it = m_Open.find(socket);
  if (it == m_Open.end()) return false;
  it->second.ahead.insert(it->second.ahead.end(), bytes.begin(), bytes.begin() + now.bytes);
  return true;
}

bool CServerNetwork::SendToClient(const Datagram& datagram, uint32_t address) {
  return platform::SendDatagram(m_OutUDPSocket, datagram.bytes(), address, m_Settings.client_port);
}

bool CServerNetwork::SendToGroup(const Datagram& datagram) {
  return platform::SendDatagram(m_OutUDPSocket, datagram.bytes(), m_GroupAddress, m_Settings.mcast_port);
}

int CServerNetwork::ReadFromConnect(int socket, std::span<uint8_t> buffer) {
  if (buffer.empty()) return kNetError;
  ConnectionClock::time_point deadline;
  size_t taken = TakeReadAhead(socket, buffer, &deadline);
  int receives = 0;
  if (taken < buffer.size() && ReceiveAhead(socket)) {
    ++receives;
    taken += TakeReadAhead(socket, buffer.subspan(taken), &deadline);
  }
  ConnectionRead read{platform::IoStatus::kData, 0, 0};
  if (taken < buffer.size()) read = ReadConnection(socket, buffer.subspan(taken), deadline);
  read.bytes += static_cast<int>(taken);
  read.operations += receives;
  if (read.end == platform::IoStatus::kError) {
    CServerLog::Write("[ReadFromConnect()] Error on network read.");
    return kNetError;
  }
  if (read.end == platform::IoStatus::kTimeout) {
    CServerLog::Write("[ReadFromConnect()] TIME OUT out on network read.");
    CServerLog::WriteVerbose("[ReadFromConnect()] Overlapped read error on network.");
  }
  CServerLog::WriteVerbose("[ReadFromConnect()] Read %d bytes in %d read operations", read.bytes, read.operations);
  return read.bytes;
}

int CServerNetwork::PeekConnection(int socket, std::span<uint8_t> buffer) {
  ReceiveAhead(socket);
  std::lock_guard lock(m_ConnLock);
  auto it = m_Open.find(socket);
  if (it == m_Open.end()) return kNetError;
  const size_t n = std::min(it->second.ahead.size(), buffer.size());
  std::copy_n(it->second.ahead.begin(), n, buffer.begin());
  return static_cast<int>(n);
}

int CServerNetwork::WriteToConnect(int socket, std::span<const uint8_t> data) {
  platform::IoResult written = WriteConnection(socket, data);
  return written.status == platform::IoStatus::kData ? written.bytes : kNetError;
}

void CServerNetwork::CloseConnection(int socket) {
  {
    // Forgotten before it closes: the read thread may accept a new
    // connection under the same number at once.
    std::lock_guard lock(m_ConnLock);
    auto it = m_Open.find(socket);
    if (it != m_Open.end()) {
      auto peer = m_Peers.find(it->second.peer);
      if (peer != m_Peers.end() && --peer->second.open == 0) m_Peers.erase(peer);
      m_Open.erase(it);
    }
  }
  platform::CloseSocket(socket);
}

void CServerNetwork::SetConnectionTaker(ConnectionTaker taker) {
  std::lock_guard lock(m_TakerLock);
  m_Taker = std::move(taker);
}

void CServerNetwork::Shutdown() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  m_bStop = true;
  SendToGroup(Datagram(kMsgServerStopping));
  // The read thread is woken and joined before its sockets close: closing
  // does not end a wait on Linux, a closed socket's number may be reused at
  // once, and the object must never be freed under a running thread.
  m_bClosing = true;
  m_Waiter.Wake();
  if (m_ReadThread.joinable()) m_ReadThread.join();
  // Every other thread that sends (engine threads, post threads, the
  // pinger, calls on the server object) has ended before the network is
  // shut down, so m_OutUDPSocket goes at once.
  for (int* socket : {&m_MCastSocket, &m_UDPSocket, &m_ListenSocket, &m_OutUDPSocket}) {
    platform::CloseSocket(*socket);
    *socket = platform::kInvalidSocket;
  }
}
