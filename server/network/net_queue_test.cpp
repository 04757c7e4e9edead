/*
 * Tests CNetQueue and the layout of NetQueueItem: growth past the first 25 slots with the ring
 * wrapped, refusal at the bound, connections of one peer served one at a time through Pop,
 * HandleNow and Done, and the named auto-reset event. Test items are datagrams numbered through
 * their socket field, so the order they leave in can be read back from socket().
 */
#include "server/network/net_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// A datagram, so Pop never holds it back for its peer; n goes in the socket field only to tell
// items apart.
NetQueueItem Item(int32_t n) {
  NetQueueItem item;
  item.set_kind(kNetItemDatagram);
  item.set_socket(n);
  return item;
}

class NetQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(queue_.Create()); }
  CNetQueue queue_;
};

TEST_F(NetQueueTest, ThirtyItemsGrowTheQueueAndLeaveInArrivalOrder) {
  // Wrap the head first, so growing has to unroll the ring.
  NetQueueItem out;
  // Twenty in and out leaves the head at slot 20 of 25, so the next thirty wrap the ring.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue_.Push(Item(-1)));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue_.Pop(&out));

  // Each item keeps the time it was pushed through the growth.
  std::vector<std::chrono::steady_clock::time_point> pushed;
  for (int i = 0; i < 30; ++i) {
    pushed.push_back(std::chrono::steady_clock::now());
    ASSERT_TRUE(queue_.Push(Item(i)));
  }
  // The 26th push finds 25 full and grows the queue by 10, to 35.
  EXPECT_EQ(queue_.capacity(), 35u);
  EXPECT_EQ(queue_.count(), 30u);
  for (int i = 0; i < 30; ++i) {
    std::chrono::steady_clock::time_point arrived;
    ASSERT_TRUE(queue_.Pop(&out, &arrived));
    EXPECT_EQ(out.socket(), i);
    // The arrival time defaults to now inside Push, so it falls between the clock reads taken
    // before this push and before the next one.
    EXPECT_GE(arrived, pushed[i]);
    if (i + 1 < 30) {
      EXPECT_LE(arrived, pushed[i + 1]);
    }
  }
  EXPECT_FALSE(queue_.Pop(&out));
  EXPECT_EQ(out.socket(), 29);  // an empty pop leaves the item alone
}

TEST(NetQueueBoundTest, AtItsBoundAnItemIsRefusedAndTheHeldOnesKept) {
  CNetQueue queue(30);
  ASSERT_TRUE(queue.Create());
  // Bound 30: 25 slots at first, then one growth capped at 30.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(queue.Push(Item(i)));
  EXPECT_FALSE(queue.Push(Item(30)));
  EXPECT_EQ(queue.capacity(), 30u);
  NetQueueItem out;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(queue.Pop(&out));
    EXPECT_EQ(out.socket(), i);
  }
  EXPECT_TRUE(queue.Push(Item(31))) << "room again once taken";
}

// While one connection of a peer is handled, its others wait and what
// stands behind them is taken first, in order.
TEST_F(NetQueueTest, APeersConnectionsAreHandledOneAtATime) {
  const uint32_t a = 0x0100000A, b = 0x0200000A;
  // Peer a has connections 1, 2 and 4, item 3 is a datagram, and 5 belongs to b.
  for (const NetQueueItem& item : {NetQueueItem::Connection(1, a), NetQueueItem::Connection(2, a), Item(3),
                                   NetQueueItem::Connection(4, a), NetQueueItem::Connection(5, b)})
    ASSERT_TRUE(queue_.Push(item));
  // Opened by name: the same event that the queue sets.
  std::shared_ptr<platform::Event> event = platform::OpenNamedEvent("NoteNetEvent");
  std::vector<int32_t> taken;
  NetQueueItem first, out;
  ASSERT_TRUE(queue_.Pop(&first));
  while (queue_.Pop(&out)) taken.push_back(out.socket());
  EXPECT_EQ(first.socket(), 1);
  // With a's first connection in hand, 2 and 4 are skipped and 3 and 5 are taken past them.
  EXPECT_EQ(taken, (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(queue_.count(), 2u);

  // Reset so that only Done's own setting is seen.
  event->Reset();
  queue_.Done(first);
  EXPECT_TRUE(event->Wait(0)) << "the waiting connections need a thread";
  ASSERT_TRUE(queue_.Pop(&out));
  EXPECT_EQ(out.socket(), 2);
  // Connection 4 waits behind 2, which belongs to the same peer.
  EXPECT_FALSE(queue_.Pop(&first));
  queue_.Done(out);
  ASSERT_TRUE(queue_.Pop(&out));
  EXPECT_EQ(out.socket(), 4);
  EXPECT_EQ(queue_.count(), 0u);
}

// A connection is handled by the thread that accepted it only while nothing
// waits before it and its peer has none in hand, whichever way that one went.
TEST_F(NetQueueTest, AConnectionIsHandledAtOnceOnlyWhenNothingWaitsAndItsPeerIsFree) {
  const uint32_t a = 0x0100000A, b = 0x0200000A;
  ASSERT_TRUE(queue_.HandleNow(a));
  EXPECT_FALSE(queue_.HandleNow(a)) << "a's first is in hand";
  ASSERT_TRUE(queue_.Push(NetQueueItem::Connection(1, a)));
  NetQueueItem out;
  EXPECT_FALSE(queue_.Pop(&out)) << "nor may an engine thread take a's next";
  EXPECT_FALSE(queue_.HandleNow(b)) << "b would pass what waits";
  // Done goes by peer, not socket, so this releases the connection that HandleNow let through.
  queue_.Done(NetQueueItem::Connection(9, a));
  ASSERT_TRUE(queue_.Pop(&out));
  EXPECT_EQ(out.socket(), 1);
  EXPECT_TRUE(queue_.HandleNow(b));
  EXPECT_FALSE(queue_.HandleNow(a)) << "a's queued one is in hand now";
  queue_.Done(out);
  EXPECT_TRUE(queue_.HandleNow(a));
}

TEST_F(NetQueueTest, PushAndWakeAllSetTheNamedEvent) {
  std::shared_ptr<platform::Event> event = platform::OpenNamedEvent("NoteNetEvent");
  ASSERT_TRUE(event);
  // Create leaves the event unsignalled.
  EXPECT_FALSE(event->Wait(0));
  ASSERT_TRUE(queue_.Push(Item(7)));
  EXPECT_TRUE(event->Wait(0));
  event->Reset();
  queue_.WakeAll();
  EXPECT_TRUE(event->Wait(0)) << "set, not pulsed: a thread that waits later wakes too";
}

TEST(NetQueueItemTest, FieldsAtTheirOffsets) {
  NetQueueItem item;
  item.set_kind(kNetItemMulticast);
  item.set_socket(-1);
  item.set_source_address(0x0100007F);  // 127.0.0.1
  Datagram datagram(kMsgPing);
  item.set_datagram(datagram);
  const auto bytes = item.bytes();
  EXPECT_EQ(bytes.size(), 672u);
  // Kind 3 as a u16 and two padding bytes, socket -1 as four 0xFF, the address bytes as stored,
  // then the start of the ping datagram.
  const uint8_t head[] = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 127, 0, 0, 1, 200, 0, 1, 10};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  EXPECT_EQ(item.datagram(), datagram);
}

}  // namespace
