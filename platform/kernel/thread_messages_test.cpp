/*
 * Checks that posts reach a pumping thread until the quit message, that posting fails once that
 * thread has ended, and that peeking returns at once.
 */
#include "platform/kernel/thread_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

TEST(ThreadMessages, PostsReachTheThreadUntilQuit) {
  std::atomic<ThreadId> id{0};
  std::atomic<int> seen{0};
  std::thread pump([&] {
    CreateMessageQueue();
    // The id is published only after the queue exists, so the posts below cannot find the queue
    // missing.
    id = CurrentThreadId();
    ThreadMessage msg;
    while (GetMessage(&msg)) seen += static_cast<int>(msg.wParam);
  });
  while (id == 0) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessage(id, {kWmUser, 2, 0}));
  EXPECT_TRUE(PostThreadMessage(id, {kWmUser, 3, 0}));
  EXPECT_TRUE(PostQuitMessageTo(id));
  pump.join();
  EXPECT_EQ(seen, 5);
  EXPECT_FALSE(PostThreadMessage(id, {kWmUser, 1, 0})) << "the queue ends with its thread";
}

TEST(ThreadMessages, PeekDoesNotWait) {
  ThreadMessage msg;
  // This first peek also makes the test thread's queue, which is what lets the post below succeed.
  EXPECT_FALSE(PeekMessage(&msg));
  ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), {kWmUser, 9, 0}));
  ASSERT_TRUE(PeekMessage(&msg));
  EXPECT_EQ(msg.wParam, 9u);
}

}  // namespace
}  // namespace platform
