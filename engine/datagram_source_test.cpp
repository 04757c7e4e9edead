// Which datagrams a client acts on, by who sent them.
#include "engine/datagram_source.h"

#include <gtest/gtest.h>

#include "platform/net/ipv4.h"

namespace {

const uint32_t kServer = platform::InetAddr("10.77.0.2");
const uint32_t kStranger = platform::InetAddr("10.77.0.66");

TEST(DatagramSourceTest, OnlyTheServerSpeaksAndAnswersCountOnlyDuringASearch) {
  struct Case {
    uint16_t id;
    bool from_server, from_stranger, from_server_searching, from_stranger_searching;
  };
  const Case cases[] = {
      {kMsgNote, true, false, true, false},
      {kMsgPing, true, false, true, false},
      {kMsgMulticastProbe, true, false, true, false},
      {kMsgSessionCleared, true, false, true, false},
      {kMsgSubscriptionsChanged, true, false, true, false},
      // Whoever answers a search becomes the server; outside one, nobody re-points the client.
      {kMsgServerInfo, false, false, true, true},
      // What only clients send, or nobody acts on: its own wake-up, the server stopping, an unknown id.
      {kMsgWake, false, false, false, false},
      {kMsgSearch, false, false, false, false},
      {kMsgAlive, false, false, false, false},
      {kMsgServerStopping, false, false, false, false},
      {0, false, false, false, false},
      {0xFFFF, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ActsOnDatagram(c.id, kServer, kServer, false), c.from_server);
    EXPECT_EQ(ActsOnDatagram(c.id, kStranger, kServer, false), c.from_stranger);
    EXPECT_EQ(ActsOnDatagram(c.id, kServer, kServer, true), c.from_server_searching);
    EXPECT_EQ(ActsOnDatagram(c.id, kStranger, kServer, true), c.from_stranger_searching);
  }
}

TEST(DatagramSourceTest, NoServerKnownYetTrustsNoSource) {
  // Before any server is known, a datagram whose source reads as 0 must not pass for the server's.
  for (uint16_t id : {kMsgNote, kMsgPing, kMsgMulticastProbe, kMsgSessionCleared, kMsgSubscriptionsChanged})
    EXPECT_FALSE(ActsOnDatagram(id, 0, 0, false)) << id;
  EXPECT_TRUE(ActsOnDatagram(kMsgServerInfo, kStranger, 0, true));
}

}  // namespace
