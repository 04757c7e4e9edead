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
