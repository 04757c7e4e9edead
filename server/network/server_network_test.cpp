// Runs in a network namespace of its own (tests/support/in-private-network):
// the server binds its fixed ports and joins its groups on the loopback.
#include "server/network/server_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/kernel/tick_count.h"
#include "platform/net/ipv4.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/log/server_log.h"

namespace {

namespace v = server_value;

const uint32_t kLoopback = platform::InetAddr("127.0.0.1");
const uint32_t kDefaultGroup = platform::InetAddr(kDefaultMCastAddr);

class ScopedSocket {
 public:
  explicit ScopedSocket(int fd) : fd_(fd) {}
  ~ScopedSocket() { Close(); }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  int fd() const { return fd_; }
  void Close() {
    platform::CloseSocket(fd_);
    fd_ = platform::kInvalidSocket;
  }

 private:
  int fd_;
};

// Reads datagrams from a socket until one with the id arrives (true) or none
// comes for two seconds.
bool Receives(int socket, uint16_t id) {
  Datagram datagram;
  platform::IoResult r;
  while ((r = platform::ReceiveTimed(socket, datagram.bytes(), 2000)).status == platform::IoStatus::kData)
    if (r.bytes == static_cast<int>(Datagram::kSize) && datagram.id() == id) return true;
  return false;
}

class ServerNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Multicast and the fixed ports must never reach a real network.
    ASSERT_TRUE(platform::testing::InPrivateNetwork()) << "run through tests/support/in-private-network";
    CServerLog::SetLog(LogPath(), true);
    UseQueue(CNetQueue::kMaxItems);
  }
  void TearDown() override { CServerLog::SetLog("", false); }

  std::string LogPath() const { return machine_.root() + "/QuilletService.log"; }
  std::string LogText() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Logged(const std::string& line) const { return LogText().find(" " + line + "\r\n") != std::string::npos; }
  // How many lines hold the text.
  size_t TimesLogged(const std::string& text) const {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // A new queue of that bound, for the next Start.
  void UseQueue(size_t max_items) {
    net_.reset();
    queue_ = std::make_unique<CNetQueue>(max_items);
    ASSERT_TRUE(queue_->Create());
    event_ = platform::OpenNamedEvent(CNetQueue::kEventName);
  }

  // A fresh network object on the queue, started.
  bool Start(const RequestLimits& limits = {}) {
    net_.reset();
    net_ = std::make_unique<CServerNetwork>(*queue_, limits);
    return net_->InitNetwork();
  }

  // The next queued item, waiting up to 5 s for it; a connection is handed
  // over to the test as the engine threads take one.
  std::optional<NetQueueItem> NextItem() {
    NetQueueItem item;
    for (int i = 0; i < 50; ++i) {
      if (queue_->Pop(&item)) {
        queue_->Done(item);
        return item;
      }
      event_->Wait(100);
      event_->Reset();
    }
    return std::nullopt;
  }

  // The server end of a new connection from a client on the loopback.
  int Accepted(int client, uint32_t from = kLoopback) {
    EXPECT_NE(client, platform::kInvalidSocket);
    std::optional<NetQueueItem> item = NextItem();
    if (!item) return platform::kInvalidSocket;
    EXPECT_EQ(item->kind(), kNetItemConnection);
    EXPECT_EQ(item->source_address(), from);
    EXPECT_EQ(item->datagram(), Datagram());
    return item->socket();
  }

  static int ConnectClient(uint32_t from = 0) { return platform::ConnectTcp(kLoopback, kDefaultConnPort, from, 2000); }

  platform::testing::ScopedMachine machine_{"quillhost"};
  std::unique_ptr<CNetQueue> queue_;
  std::shared_ptr<platform::Event> event_;
  std::unique_ptr<CServerNetwork> net_;
};

TEST_F(ServerNetworkTest, DefaultPortsAreBoundAndWrittenBack) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(CServerConfig::ReadNumber(v::kMCastPortNum), kDefaultMCastPort);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kUDPortNum), kDefaultUdpPort);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kConnPortNum), kDefaultConnPort);
  EXPECT_EQ(CServerConfig::ReadNumber(v::kQuilletClientPortNum), kDefaultClientPort);
  EXPECT_TRUE(Logged("[InitNetwork()] using multicast address: 225.45.235.34, number of hops: 50"));
  EXPECT_TRUE(Logged("[InitNetwork()] bound to network interface: 0.0.0.0"));

  // Each arrival becomes one item of its kind, with the sender's address.
  ScopedSocket client(platform::OpenUdpSocket(kLoopback, 0));
  UserDatagram alive(kMsgAlive);
  alive.set_user("ann");
  const uint8_t short_logout[] = {kMsgLogout, 0, kWireVersion, kWireMark, 'b', 'o'};
  struct Arrival {
    std::span<const uint8_t> bytes;
    uint32_t to;
    uint16_t port;
    NetItemKind kind;
  };
  const Arrival arrivals[] = {
      {alive.bytes(), kLoopback, kDefaultUdpPort, kNetItemDatagram},
      {short_logout, kLoopback, kDefaultUdpPort, kNetItemDatagram},  // queued zero-filled
      {alive.bytes(), kDefaultGroup, kDefaultMCastPort, kNetItemMulticast},
  };
  for (const Arrival& a : arrivals) {
    SCOPED_TRACE(a.kind);
    ASSERT_TRUE(platform::SendDatagram(client.fd(), a.bytes, a.to, a.port));
    std::optional<NetQueueItem> item = NextItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), a.kind);
    EXPECT_EQ(item->socket(), platform::kInvalidSocket);
    EXPECT_EQ(item->source_address(), kLoopback);
    EXPECT_EQ(item->datagram(), ReceivedDatagram(a.bytes));
  }
  // The server's own group traffic, back at its multicast socket, is never
  // queued: a search sent after its note is the next item.
  ASSERT_TRUE(net_->SendToGroup(NoteDatagram()));
  ASSERT_TRUE(platform::SendDatagram(client.fd(), SearchDatagram().bytes(), kDefaultGroup, kDefaultMCastPort));
  std::optional<NetQueueItem> next = NextItem();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->datagram().id(), kMsgSearch);

  ScopedSocket connection(ConnectClient());
  int accepted = Accepted(connection.fd());
  EXPECT_GE(accepted, 0);
  net_->CloseConnection(accepted);
}

struct ReadCase {
  std::vector<size_t> pieces;  // sent 30 ms apart
  bool close_after;
  int expected;
};

TEST_F(ServerNetworkTest, ReadFromConnectGathersPiecesUntilFullOrClosed) {
  ASSERT_TRUE(Start());
  const ReadCase cases[] = {
      {{100, 100, 56}, false, 256},  // a request block in three pieces
      {{100}, true, 100},            // the peer gives up early
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedSocket client(ConnectClient());
    int server = Accepted(client.fd());
    ASSERT_GE(server, 0);
    std::vector<uint8_t> sent;
    for (size_t n : c.pieces)
      for (size_t i = 0; i < n; ++i) sent.push_back(static_cast<uint8_t>(sent.size() * 7));
    std::thread writer([&] {
      size_t at = 0;
      for (size_t n : c.pieces) {
        platform::Sleep(30);
        platform::SendTimed(client.fd(), std::span(sent).subspan(at, n), 1000);
        at += n;
      }
      if (c.close_after) client.Close();
    });
    std::vector<uint8_t> buffer(256);
    int read = net_->ReadFromConnect(server, buffer);
    writer.join();
    ASSERT_EQ(read, c.expected);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buffer.begin()));
    net_->CloseConnection(server);
  }
}

// A request that has come whole is taken in one receive, whatever reads
// take it apart (a look at it is that receive); what was taken ahead comes
// before what arrives later.
TEST_F(ServerNetworkTest, ReadsOfARequestThatCameWholeShareOneReceive) {
  ASSERT_TRUE(Start());
  ScopedSocket client(ConnectClient());
  int server = Accepted(client.fd());
  ASSERT_GE(server, 0);
  std::vector<uint8_t> sent(1000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(platform::SendTimed(client.fd(), std::span(sent).first(900), 1000).status, platform::IoStatus::kData);
  std::vector<uint8_t> peeked(1000);
  ASSERT_TRUE(platform::testing::WaitFor([&] { return net_->PeekConnection(server, peeked) == 900; }));
  EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 900, peeked.begin()));

  std::vector<uint8_t> got;
  for (size_t size : {256, 600}) {
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(net_->ReadFromConnect(server, buffer), static_cast<int>(size));
    got.insert(got.end(), buffer.begin(), buffer.end());
  }
  EXPECT_TRUE(Logged("[ReadFromConnect()] Read 256 bytes in 0 read operations"));
  EXPECT_TRUE(Logged("[ReadFromConnect()] Read 600 bytes in 0 read operations"));

  std::thread writer([&] {
    platform::Sleep(30);
    platform::SendTimed(client.fd(), std::span(sent).subspan(900), 1000);
  });
  std::vector<uint8_t> rest(144);
  EXPECT_EQ(net_->ReadFromConnect(server, rest), 144);
  writer.join();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, sent);
  net_->CloseConnection(server);
}

TEST_F(ServerNetworkTest, ConnectionWritesReachTheClientAndBadReadsFail) {
  ASSERT_TRUE(Start());
  ScopedSocket client(ConnectClient());
  int server = Accepted(client.fd());
  ASSERT_GE(server, 0);

  const uint8_t reply[11] = {10, 0, 5, 0, 0, 0, 0, 100, 0, 0, 0};
  EXPECT_EQ(net_->WriteToConnect(server, reply), 11);
  uint8_t got[11] = {};
  platform::IoResult r = platform::ReceiveTimed(client.fd(), got, 2000);
  EXPECT_EQ(r.status, platform::IoStatus::kData);
  EXPECT_EQ(r.bytes, 11);
  EXPECT_TRUE(std::equal(std::begin(reply), std::end(reply), got));

  EXPECT_EQ(net_->ReadFromConnect(server, {}), CServerNetwork::kNetError);
  net_->CloseConnection(server);
  EXPECT_EQ(platform::ReceiveTimed(client.fd(), got, 2000).status, platform::IoStatus::kClosed);

  client.Close();
  ScopedSocket other(ConnectClient());
  server = Accepted(other.fd());
  ASSERT_GE(server, 0);
  other.Close();
  // Writes to a connection the peer closed fail once its reset arrives, and
  // raise no signal.
  int written = 0;
  for (int i = 0; i < 50 && written != CServerNetwork::kNetError; ++i) {
    written = net_->WriteToConnect(server, reply);
    platform::Sleep(10);
  }
  EXPECT_EQ(written, CServerNetwork::kNetError);
  net_->CloseConnection(server);
}

TEST_F(ServerNetworkTest, SilentPeerEndsTheReadAtTheRequestDeadline) {
  ASSERT_TRUE(Start({.request_ms = 300}));
  auto begin = std::chrono::steady_clock::now();
  ScopedSocket client(ConnectClient());
  int server = Accepted(client.fd());
  ASSERT_GE(server, 0);
  const uint8_t start[10] = {13};
  ASSERT_EQ(platform::SendTimed(client.fd(), start, 1000).status, platform::IoStatus::kData);

  std::vector<uint8_t> buffer(256);
  EXPECT_EQ(net_->ReadFromConnect(server, buffer), 10);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
  EXPECT_TRUE(Logged("[ReadFromConnect()] TIME OUT out on network read."));
  EXPECT_TRUE(Logged("[ReadFromConnect()] Overlapped read error on network."));
  EXPECT_TRUE(Logged("[ReadFromConnect()] Read 10 bytes in 2 read operations"));
  net_->CloseConnection(server);
}

// A peer that sends a byte every 20 ms would never let a wait per receive
// run out; one deadline from the accept ends all the reads of its request.
// Twenty bytes take at least 380 ms to come, so two reads of ten cannot
// both be filled within 300 ms.
TEST_F(ServerNetworkTest, TricklingPeerIsCutAtTheRequestDeadline) {
  ASSERT_TRUE(Start({.request_ms = 300}));
  ScopedSocket client(ConnectClient());
  int server = Accepted(client.fd());
  ASSERT_GE(server, 0);
  std::atomic<bool> stop = false;
  std::thread trickler([&] {
    const uint8_t byte[1] = {13};
    for (int i = 0; i < 40 && !stop; ++i) {
      if (i > 0) platform::Sleep(20);
      platform::SendTimed(client.fd(), byte, 1000);
    }
  });
  uint8_t block[10], note[10];
  int read = net_->ReadFromConnect(server, block);
  read += net_->ReadFromConnect(server, note);
  stop = true;
  trickler.join();
  EXPECT_LT(read, 20);
  EXPECT_TRUE(Logged("[ReadFromConnect()] TIME OUT out on network read."));
  net_->CloseConnection(server);
}

// A peer keeps at most per_peer connections open; one more is closed at
// once and the refusal logged once, until the peer has none open again.
// Other addresses are served all the while.
TEST_F(ServerNetworkTest, PeerOverItsConnectionCapIsRefusedWhileOthersAreServed) {
  ASSERT_TRUE(Start({.per_peer = 2}));
  const std::string refused =
      "[QueueConnection()] Refused connections from 127.0.0.1: 2 connections from one address already open.";
  auto refuses = [this] {
    ScopedSocket extra(ConnectClient());
    uint8_t byte[1];
    return platform::ReceiveTimed(extra.fd(), byte, 2000).status == platform::IoStatus::kClosed;
  };
  ScopedSocket a1(ConnectClient()), a2(ConnectClient());
  int s1 = Accepted(a1.fd()), s2 = Accepted(a2.fd());
  EXPECT_TRUE(refuses());
  EXPECT_TRUE(refuses());
  EXPECT_EQ(queue_->count(), 0u);
  EXPECT_EQ(TimesLogged(refused), 1u);

  const uint32_t other = platform::InetAddr("127.0.0.2");
  ScopedSocket b(ConnectClient(other));
  int sb = Accepted(b.fd(), other);
  EXPECT_GE(sb, 0);
  net_->CloseConnection(sb);

  // One closed makes room for one; the abuse goes on, unlogged.
  net_->CloseConnection(s1);
  ScopedSocket a3(ConnectClient());
  int s3 = Accepted(a3.fd());
  EXPECT_GE(s3, 0);
  EXPECT_TRUE(refuses());
  EXPECT_EQ(TimesLogged(refused), 1u);

  // All closed: the peer is welcome again, and a new abuse is logged anew.
  net_->CloseConnection(s2);
  net_->CloseConnection(s3);
  ScopedSocket a4(ConnectClient()), a5(ConnectClient());
  int s4 = Accepted(a4.fd()), s5 = Accepted(a5.fd());
  EXPECT_GE(s4, 0);
  EXPECT_GE(s5, 0);
  EXPECT_TRUE(refuses());
  EXPECT_EQ(TimesLogged(refused), 2u);
  net_->CloseConnection(s4);
  net_->CloseConnection(s5);
}

// Each admitted connection is offered to the taker before the queue; one
// over its peer's cap is closed without being offered.
TEST_F(ServerNetworkTest, AdmittedConnectionsAreOfferedToTheTakerFirst) {
  ASSERT_TRUE(Start({.per_peer = 1}));
  std::atomic<int> offered = 0;
  std::atomic<bool> take = true;
  net_->SetConnectionTaker([&](int socket, uint32_t peer) {
    EXPECT_EQ(peer, kLoopback);
    ++offered;
    // Read once: the test turns `take` off as soon as it sees the taken
    // connection closed, which may come before this returns.
    const bool taking = take;
    if (taking) net_->CloseConnection(socket);
    return taking;
  });
  uint8_t byte[1];
  ScopedSocket taken(ConnectClient());
  EXPECT_EQ(platform::ReceiveTimed(taken.fd(), byte, 2000).status, platform::IoStatus::kClosed);
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(queue_->count(), 0u);

  take = false;
  ScopedSocket declined(ConnectClient());
  int s = Accepted(declined.fd());
  EXPECT_GE(s, 0);
  EXPECT_EQ(offered, 2);
  ScopedSocket over_cap(ConnectClient());
  EXPECT_EQ(platform::ReceiveTimed(over_cap.fd(), byte, 2000).status, platform::IoStatus::kClosed);
  EXPECT_EQ(offered, 2);
  net_->SetConnectionTaker({});
  net_->CloseConnection(s);
}

// Beyond its bound the queue takes nothing: datagrams are dropped and
// connections closed, logged once per peer until the queue has drained.
TEST_F(ServerNetworkTest, FullQueueDropsDatagramsAndClosesConnections) {
  UseQueue(4);
  ASSERT_TRUE(Start());
  const std::string full = "[ReadThread()] Network queue full at 4 items, dropping what 127.0.0.1 sends.";
  ScopedSocket client(platform::OpenUdpSocket(kLoopback, 0));
  auto send = [&](int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(platform::SendDatagram(client.fd(), Datagram(kMsgAlive).bytes(), kLoopback, kDefaultUdpPort));
  };
  send(6);
  ASSERT_TRUE(platform::testing::WaitFor([&] { return Logged(full); }, std::chrono::seconds(5)));
  ScopedSocket connection(ConnectClient());
  uint8_t byte[1];
  EXPECT_EQ(platform::ReceiveTimed(connection.fd(), byte, 2000).status, platform::IoStatus::kClosed);
  EXPECT_EQ(queue_->count(), 4u);
  EXPECT_EQ(TimesLogged(full), 1u);

  for (int i = 0; i < 4; ++i) EXPECT_TRUE(NextItem());
  send(1);
  EXPECT_TRUE(NextItem()) << "a drained queue takes datagrams again";
  send(5);
  EXPECT_TRUE(platform::testing::WaitFor([&] { return TimesLogged(full) == 2; }, std::chrono::seconds(5)));
}

// A datagram's source can be forged: a full queue names 16 senders at most.
TEST_F(ServerNetworkTest, ForgedSendersCannotFloodTheLogOfAFullQueue) {
  UseQueue(1);
  ASSERT_TRUE(Start());
  auto lines = [&] { return TimesLogged("[ReadThread()] Network queue full at 1 items, dropping what "); };
  for (int i = 0; i <= 20; ++i) {
    ScopedSocket sender(platform::OpenUdpSocket(platform::InetAddr("127.0.1." + std::to_string(i + 1)), 0));
    ASSERT_TRUE(platform::SendDatagram(sender.fd(), Datagram(kMsgAlive).bytes(), kLoopback, kDefaultUdpPort));
  }
  EXPECT_TRUE(platform::testing::WaitFor([&] { return lines() == 16; }, std::chrono::seconds(5)));
  EXPECT_FALSE(platform::testing::WaitFor([&] { return lines() > 16; }, std::chrono::milliseconds(300)));
}

struct GroupCase {
  std::string interface_address;
  std::string stored_group;  // in the ServerConfig record; empty: none stored
  std::string group;         // the one the server uses
};

TEST_F(ServerNetworkTest, GroupTrafficAndShutdownUseTheConfiguredGroup) {
  const GroupCase cases[] = {
      {"", "", kDefaultMCastAddr},
      {"", "239.1.2.3", "239.1.2.3"},
      {"127.0.0.1", "239.1.2.3", "239.1.2.3"},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.interface_address + " " + c.group);
    CServerConfig::WriteText(v::kNetworkInterface, c.interface_address);
    ServerInfoRecord record;
    record.set_mcast_address(c.stored_group);
    record.set_hops(3);
    CServerConfig::WriteServerInfo(record);

    const uint32_t group = platform::InetAddr(c.group);
    ScopedSocket member(platform::OpenMulticastSocket(kDefaultMCastPort, group, 0));
    ASSERT_NE(member.fd(), platform::kInvalidSocket);
    // Every case starts a new server on the same fixed ports: the previous
    // shutdown must have freed them. What the last one heard of its own
    // group traffic is dropped.
    NetQueueItem stale;
    while (queue_->Pop(&stale)) {
    }
    ASSERT_TRUE(Start());
    EXPECT_EQ(net_->settings().mcast_group, c.group);
    EXPECT_TRUE(Logged("[InitNetwork()] using multicast address: " + c.group + ", number of hops: 3"));
    if (!c.interface_address.empty()) {
      EXPECT_TRUE(Logged("[InitNetwork()] bound to network interface: " + c.interface_address));
    }

    ScopedSocket client(platform::OpenUdpSocket(kLoopback, 0));
    ASSERT_TRUE(platform::SendDatagram(client.fd(), Datagram(kMsgMulticastAck).bytes(), group, kDefaultMCastPort));
    std::optional<NetQueueItem> item = NextItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), kNetItemMulticast);
    EXPECT_EQ(item->source_address(), kLoopback);

    EXPECT_TRUE(net_->SendToGroup(Datagram(kMsgSubscriptionsChanged)));
    EXPECT_TRUE(Receives(member.fd(), kMsgSubscriptionsChanged));
    net_->Shutdown();  // returns only once the read thread has ended
    EXPECT_TRUE(Receives(member.fd(), kMsgServerStopping));
    EXPECT_FALSE(net_->SendToGroup(Datagram(kMsgSubscriptionsChanged)));
  }
}

TEST_F(ServerNetworkTest, SendToClientUsesTheClientPort) {
  CServerConfig::WriteNumber(v::kQuilletClientPortNum, 40123);
  ASSERT_TRUE(Start());
  ScopedSocket client(platform::OpenUdpSocket(kLoopback, 40123));
  EXPECT_TRUE(net_->SendToClient(PingDatagram(), kLoopback));
  EXPECT_TRUE(Receives(client.fd(), kMsgPing));
}

TEST_F(ServerNetworkTest, SocketFailuresFailTheStart) {
  {
    ScopedSocket squatter(platform::OpenTcpListener(0, kDefaultConnPort, 1));
    ASSERT_NE(squatter.fd(), platform::kInvalidSocket);
    EXPECT_FALSE(Start());
  }
  CServerConfig::WriteText(v::kNetworkInterface, "10.9.9.9");  // no interface of this machine
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Logged("[InitNetwork()] getsockname returns error, unable to determine network interface bound to."));

  CServerConfig::WriteText(v::kNetworkInterface, "");
  ServerInfoRecord record;
  record.set_mcast_address("not-a-group");
  CServerConfig::WriteServerInfo(record);
  EXPECT_FALSE(Start());
}

TEST_F(ServerNetworkTest, ServerConfigCarriesTheResolvedComputerName) {
  setenv("QUILLET_COMPUTERNAME", "localhost", 1);
  CServerNetwork::WriteServerConfig();
  ServerInfoRecord record;
  ASSERT_TRUE(CServerConfig::ReadServerInfo(&record));
  EXPECT_EQ(record.address(), "127.0.0.1");
  EXPECT_EQ(record.machine_name(), "localhost");
  EXPECT_EQ(record.mcast_address(), kDefaultMCastAddr);
}

}  // namespace
