#include "platform/net/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ipv4.h"

namespace platform {
namespace {

// Sends a datagram, lets it wait 50 ms in the receiver's socket, reads it,
// and tells whether it was dated when it arrived rather than when it was read.
bool DatedOnArrival(int receiver, int sender) {
  const uint32_t loopback = InetAddr("127.0.0.1");
  const uint8_t datagram[4] = {1, 2, 3, 4};
  auto before = std::chrono::steady_clock::now();
  if (!SendDatagram(sender, datagram, loopback, LocalAddress(receiver)->port)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto read = std::chrono::steady_clock::now();
  uint8_t buffer[16];
  uint32_t source = 0;
  std::chrono::steady_clock::time_point arrived;
  if (ReceiveDatagram(receiver, buffer, &source, &arrived) != 4 || source != loopback) return false;
  // The two clocks may differ by a tick.
  return arrived >= before - std::chrono::milliseconds(5) && arrived < read - std::chrono::milliseconds(25);
}

// A datagram that waited in its socket is dated when it reached the
// machine, not when it was read: what a logout that came before a login is
// told apart by. The system starts stamping a moment after the first socket
// on the machine asks for it, so the first datagrams may be dated when read.
TEST(SocketTest, ADatagramIsDatedWhenItArrivedNotWhenItWasRead) {
  const uint32_t loopback = InetAddr("127.0.0.1");
  int receiver = OpenUdpSocket(loopback, 0), sender = OpenUdpSocket(loopback, 0);
  ASSERT_NE(receiver, kInvalidSocket);
  ASSERT_NE(sender, kInvalidSocket);
  int tries = 1;
  while (!DatedOnArrival(receiver, sender) && tries < 20) ++tries;
  ASSERT_LT(tries, 20) << "datagrams are still dated when read after a second";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(DatedOnArrival(receiver, sender)) << "datagram " << i;
  CloseSocket(receiver);
  CloseSocket(sender);
}

// Datagrams of the kinds a socket drops never arrive, whatever their size;
// the others arrive in order, a datagram too short to have a kind among them.
TEST(SocketTest, DatagramsOfDroppedKindsNeverArrive) {
  const uint32_t loopback = InetAddr("127.0.0.1");
  int receiver = OpenUdpSocket(loopback, 0), sender = OpenUdpSocket(loopback, 0);
  ASSERT_NE(receiver, kInvalidSocket);
  ASSERT_NE(sender, kInvalidSocket);
  const uint16_t dropped[] = {10, 200, 0x1234};
  ASSERT_TRUE(DropDatagramsLeadingWith(receiver, dropped));
  std::vector<uint8_t> long_one(600, 7);
  long_one[0] = 0x34, long_one[1] = 0x12;
  const std::vector<std::vector<uint8_t>> sent = {
      {10, 0, 1, 2},  // 10: dropped
      {11, 0, 1, 2},  // 11: kept
      {0, 10, 1},     // 2560: kept
      {200, 0},       // 200, nothing after it: dropped
      long_one,       // 0x1234: dropped
      {10},           // too short to be of a kind: kept
      {99, 0},        // the last
  };
  for (const std::vector<uint8_t>& datagram : sent)
    ASSERT_TRUE(SendDatagram(sender, datagram, loopback, LocalAddress(receiver)->port));
  std::vector<std::vector<uint8_t>> received;
  uint8_t buffer[700];
  uint32_t source = 0;
  while (received.empty() || received.back() != sent.back()) {
    int n = ReceiveDatagram(receiver, buffer, &source);
    ASSERT_GT(n, 0);
    received.emplace_back(buffer, buffer + n);
  }
  EXPECT_EQ(received, (std::vector<std::vector<uint8_t>>{sent[1], sent[2], sent[5], sent[6]}));
  CloseSocket(receiver);
  CloseSocket(sender);
}

// One request over a fast-open connection: whether the listener took it,
// and whether it rode in the connection's opening.
struct FastOpenRequest {
  bool taken = false;
  bool in_opening = false;
};

FastOpenRequest SendFastOpen(int listener, uint16_t port) {
  const uint32_t loopback = InetAddr("127.0.0.1");
  const uint8_t request[] = {'n', 'o', 't', 'e'};
  FastOpenRequest result;
  int s = ConnectTcp(loopback, port, 0, 1000, true);
  if (s == kInvalidSocket || SendTimed(s, request, 1000).status != IoStatus::kData) return CloseSocket(s), result;
  uint32_t peer = 0;
  int accepted = AcceptConnection(listener, &peer);
  uint8_t buffer[8];
  IoResult read = ReceiveTimed(accepted, buffer, 1000);
  result.taken = read.status == IoStatus::kData && read.bytes == 4 && std::equal(request, request + 4, buffer);
  tcp_info info{};
  socklen_t size = sizeof info;
  result.in_opening =
      getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && (info.tcpi_options & TCPI_OPT_SYN_DATA);
  CloseSocket(accepted);
  CloseSocket(s);
  return result;
}

// With Fast Open served (as the server's package sets it), a connection
// asks for the cookie and the next ones carry their request in their
// opening; a server gone from the port is told as a refusal, not as
// one that closed the connection unanswered.
TEST(SocketTest, AFastOpenRequestRidesInTheOpeningAndARefusalIsToldAsSuch) {
  ASSERT_TRUE(std::ofstream("/proc/sys/net/ipv4/tcp_fastopen") << "3\n") << "run in a network of its own";
  const uint32_t loopback = InetAddr("127.0.0.1");
  int listener = OpenTcpListener(loopback, 0, 8);
  ASSERT_NE(listener, kInvalidSocket);
  const uint16_t port = LocalAddress(listener)->port;

  EXPECT_TRUE(SendFastOpen(listener, port).taken);
  for (int i = 0; i < 3; ++i) {
    FastOpenRequest next = SendFastOpen(listener, port);
    EXPECT_TRUE(next.taken) << i;
    EXPECT_TRUE(next.in_opening) << i;
  }

  CloseSocket(listener);
  const uint8_t request[] = {'n', 'o', 't', 'e'};
  int s = ConnectTcp(loopback, port, 0, 1000, true);
  ASSERT_NE(s, kInvalidSocket) << "with a cookie nothing waits for the opening";
  IoResult sent = SendTimed(s, request, 1000);
  uint8_t buffer[8];
  IoResult read = sent.status == IoStatus::kData ? ReceiveTimed(s, buffer, 1000) : sent;
  EXPECT_EQ(read.status, IoStatus::kRefused);
  CloseSocket(s);
  EXPECT_EQ(ConnectTcp(loopback, port, 0, 1000), kInvalidSocket) << "without fast open, connecting tells it";
}

}  // namespace
}  // namespace platform
