#include "server/network/net_queue.h"

#include <gtest/gtest.h>

namespace {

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
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue_.Push(Item(-1)));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue_.Pop(&out));

  for (int i = 0; i < 30; ++i) ASSERT_TRUE(queue_.Push(Item(i)));
  EXPECT_EQ(queue_.capacity(), 35u);
  EXPECT_EQ(queue_.count(), 30u);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(queue_.Pop(&out));
    EXPECT_EQ(out.socket(), i);
  }
  EXPECT_FALSE(queue_.Pop(&out));
  EXPECT_EQ(out.socket(), 29);  // an empty pop leaves the item alone
}

TEST_F(NetQueueTest, PushSetsTheNamedEventAndPulseLeavesItReset) {
  std::shared_ptr<platform::Event> event = platform::OpenNamedEvent("NoteNetEvent");
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->Wait(0));
  ASSERT_TRUE(queue_.Push(Item(7)));
  EXPECT_TRUE(event->Wait(0));
  queue_.Pulse();
  EXPECT_FALSE(event->Wait(0));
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
  const uint8_t head[] = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 127, 0, 0, 1, 200, 0, 1, 10};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  EXPECT_EQ(item.datagram(), datagram);
}

}  // namespace
