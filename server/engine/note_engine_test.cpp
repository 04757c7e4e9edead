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
  std::vector<uint8_t> post = Bytes(Block(kReqPostNote));
  NoteDatagram note;
  note.set_text("Fire drill at three");
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  post.insert(post.end(), 8, 0);  // no addresses: the group
  const int poster = net_.Connect(post);
  queue_.Push(NetQueueItem::Connection(poster, other));

  EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.connection(poster).closed; }, std::chrono::seconds(5)));
  EXPECT_EQ(net_.connection(poster).output, BuildReply(kReqPostNote, kStatusOk));
  EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.silent_reads() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(queue_.count(), 2u) << "the peer's other connections wait their turn";

  net_.ReleaseSilent();
  for (int socket : held)
    EXPECT_TRUE(platform::testing::WaitFor([&] { return net_.connection(socket).closed; }, std::chrono::seconds(5)));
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
