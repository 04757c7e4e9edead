#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/ipv4.h"

namespace platform {
namespace {

// A datagram that waited in its socket is dated when it reached the
// machine, not when it was read: what a logout that came before a login is
// told apart by.
TEST(SocketTest, ADatagramIsDatedWhenItArrivedNotWhenItWasRead) {
  const uint32_t loopback = InetAddr("127.0.0.1");
  int receiver = OpenUdpSocket(loopback, 0), sender = OpenUdpSocket(loopback, 0);
  ASSERT_NE(receiver, kInvalidSocket);
  ASSERT_NE(sender, kInvalidSocket);
  const uint8_t datagram[4] = {1, 2, 3, 4};
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(SendDatagram(sender, datagram, loopback, LocalAddress(receiver)->port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto read = std::chrono::steady_clock::now();

  uint8_t buffer[16];
  uint32_t source = 0;
  std::chrono::steady_clock::time_point arrived;
  ASSERT_EQ(ReceiveDatagram(receiver, buffer, &source, &arrived), 4);
  EXPECT_EQ(source, loopback);
  EXPECT_GE(arrived, before - std::chrono::milliseconds(5));  // the two clocks may differ by a tick
  EXPECT_LT(arrived, read);
  CloseSocket(receiver);
  CloseSocket(sender);
}

}  // namespace
}  // namespace platform
