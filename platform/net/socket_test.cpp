#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace platform
