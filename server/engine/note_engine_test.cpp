#include "server/engine/note_engine.h"

#include <array>

#include "platform/testing/child_process.h"
#include "server/engine/testing/engine_fixture.h"

namespace {

class NoteEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(queue_.Create());
    for (int i = 0; i < 3; ++i) {
      engines_[i] = std::make_unique<CNoteEngine>(*ctx_, queue_, i);
      ASSERT_TRUE(engines_[i]->Start());
    }
  }
  void StopEngines() {
    for (auto& e : engines_) e->Stop();
    queue_.WakeAll();
    for (auto& e : engines_) e->Join();
  }
  void TearDown() override {
    net_.ReleaseSilent();
    StopEngines();
    EngineTest::TearDown();
  }

  CNetQueue queue_;
  std::array<std::unique_ptr<CNoteEngine>, 3> engines_;
};

std::vector<uint8_t> PostToEverybody(const RequestBlock& block, uint32_t addresses_announced = 0) {
  std::vector<uint8_t> post(block.bytes().begin(), block.bytes().end());
  NoteDatagram note;
  note.set_text("Fire drill at three");
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  PostAddressHead head;
  head.set_count(addresses_announced);
  head.set_entry_size(AddressEntry::kSize);
  post.insert(post.end(), head.bytes().begin(), head.bytes().end());
  return post;
}

// A burst of arrivals is handled at once, not one item per later arrival.
TEST_F(NoteEngineTest, EveryItemOfABurstIsTaken) {
  std::vector<NetQueueItem> burst(30);
  for (size_t i = 0; i < burst.size(); ++i) {
    burst[i].set_kind(kNetItemDatagram);
    burst[i].set_source_address(static_cast<uint32_t>(i + 1) << 24);
    burst[i].set_datagram(SearchDatagram(kMsgSearch));
  }
  NetQueueItem dropped;  // kind 0: taken and dropped
  queue_.Push(dropped);
  for (const NetQueueItem& item : burst) queue_.Push(item);
  for (int wait = 0; wait < 500 && net_.sent().size() < burst.size(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(net_.sent().size(), burst.size());
  EXPECT_EQ(queue_.count(), 0u);
}

// Three connections of one peer that say nothing would hold every engine
// thread; they are served one at a time, so another peer's post is answered
// meanwhile.
TEST_F(NoteEngineTest, APeersSilentConnectionsLeaveThreadsForOtherPeers) {
  const uint32_t slow = 0x0100000A, other = 0x0200000A;
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(net_.ConnectSilent());
    queue_.Push(NetQueueItem::Connection(held.back(), slow));
  }
  const int poster = net_.Connect(PostToEverybody(Block(kReqPostNote)));
  queue_.Push(NetQueueItem::Connection(poster, other));

  EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.connection(poster).closed; }, std::chrono::seconds(5)));
  EXPECT_EQ(net_.connection(poster).output, BuildReply(kReqPostNote, kStatusOk));
  EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.silent_reads() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(queue_.count(), 2u) << "the peer's other connections wait their turn";

  net_.ReleaseSilent();
  for (int socket : held)
    EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.connection(socket).closed; }, std::chrono::seconds(5)));
}

// The thread that accepted a connection handles it itself only when that
// cannot hold it: a post that has come whole. Anything else it leaves
// unread for the queue.
TEST_F(NoteEngineTest, OnlyAPostThatHasComeWholeIsHandledAtOnce) {
  const uint32_t peer = 0x0200000A;
  const std::vector<uint8_t> whole = PostToEverybody(Block(kReqPostNote));
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } declined[] = {
      {"a post whose address has not come", PostToEverybody(Block(kReqPostNote), 1)},
      {"a post's block alone", Bytes(Block(kReqPostNote))},
      {"half a block", std::vector<uint8_t>(whole.begin(), whole.begin() + 128)},
      {"a list request, whose answer may wait on its peer", Bytes(Block(kReqAllGroups))},
  };
  for (const auto& c : declined) {
    const int socket = net_.Connect(c.bytes);
    EXPECT_FALSE(TakeConnectionNow(*ctx_, queue_, socket, peer)) << c.what;
    EXPECT_EQ(net_.connection(socket).read, 0u) << c.what;
    EXPECT_FALSE(net_.connection(socket).closed) << c.what;
  }

  const int socket = net_.Connect(whole);
  ASSERT_TRUE(TakeConnectionNow(*ctx_, queue_, socket, peer));
  EXPECT_TRUE(net_.WaitClosed(socket));
  EXPECT_EQ(net_.connection(socket).output, BuildReply(kReqPostNote, kStatusOk));
  ASSERT_EQ(net_.sent().size(), 1u);
  EXPECT_EQ(net_.sent()[0].to, "group");
  EXPECT_TRUE(queue_.HandleNow(peer)) << "the peer is free again";
}

// Handled at once, a post would pass what waits in the queue, or be a
// second connection of a peer that has one in hand.
TEST_F(NoteEngineTest, AWholePostWaitsItsTurnBehindTheQueue) {
  const uint32_t slow = 0x0100000A, other = 0x0200000A;
  queue_.Push(NetQueueItem::Connection(net_.ConnectSilent(), slow));
  ASSERT_TRUE(platform::testing::WaitFor([&] { return net_.silent_reads() == 1; }, std::chrono::seconds(5)));
  const int slows_post = net_.Connect(PostToEverybody(Block(kReqPostNote)));
  EXPECT_FALSE(TakeConnectionNow(*ctx_, queue_, slows_post, slow));
  queue_.Push(NetQueueItem::Connection(slows_post, slow));
  const int others_post = net_.Connect(PostToEverybody(Block(kReqPostNote)));
  EXPECT_FALSE(TakeConnectionNow(*ctx_, queue_, others_post, other)) << "the slow peer's post waits before it";
  EXPECT_EQ(net_.connection(others_post).read, 0u);

  net_.ReleaseSilent();
  EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.connection(slows_post).closed; }, std::chrono::seconds(5)));
  EXPECT_TRUE(platform::testing::WaitFor([&] { return queue_.HandleNow(other); }, std::chrono::seconds(5)));
}

TEST_F(NoteEngineTest, StopFlagsAndAPulseEndEveryThread) {
  StopEngines();
  std::string log = Log();
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(log.find("[DoEngineLoop()] Finished note engine loop, thread number = " + std::to_string(i) + ".\r\n"),
              std::string::npos)
        << log;
}

}  // namespace

namespace {

// A stop reaches every engine thread wherever it is: starting, about to
// wait, waking for an arrival or taking one. A stop that one of them missed
// would leave its join waiting for ever (until ctest's time-out).
TEST_F(EngineTest, AStopReachesEveryEngineThreadWhereverItIs) {
  CNetQueue queue;
  ASSERT_TRUE(queue.Create());
  NetQueueItem item;
  item.set_kind(kNetItemDatagram);
  item.set_datagram(Datagram(kMsgNote));  // the server's own traffic: nothing to send
  for (int round = 0; round < 400; ++round) {
    std::array<std::unique_ptr<CNoteEngine>, 3> engines;
    for (int i = 0; i < 3; ++i) {
      engines[i] = std::make_unique<CNoteEngine>(*ctx_, queue, i);
      ASSERT_TRUE(engines[i]->Start());
    }
    for (int i = 0; i < round % 4; ++i) queue.Push(item);
    std::this_thread::sleep_for(std::chrono::microseconds(round % 50 * 10));
    for (auto& e : engines) e->Stop();
    queue.WakeAll();
    for (auto& e : engines) e->Join();
  }
}

}  // namespace
