#include "platform/kernel/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace platform {
namespace {

// Only the thread that asks goes behind the others, and it stays there.
TEST(ThreadPriorityTest, OnlyTheCallingThreadRunsBehind) {
  const int before = sched_getscheduler(0);
  int during = -1, after = -1;
  bool lowered = false;
  std::thread background([&] {
    lowered = RunBehindOtherThreads();
    during = sched_getscheduler(0);
    std::this_thread::yield();
    after = sched_getscheduler(0);
  });
  background.join();
  EXPECT_TRUE(lowered);
  EXPECT_EQ(during, SCHED_IDLE);
  EXPECT_EQ(after, SCHED_IDLE);
  EXPECT_EQ(sched_getscheduler(0), before);
}

}  // namespace
}  // namespace platform
