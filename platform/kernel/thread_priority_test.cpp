#include "platform/kernel/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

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

cpu_set_t Affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  return set;
}

cpu_set_t Without(cpu_set_t set, int processor) {
  CPU_CLR(processor, &set);
  return set;
}

// A thread kept off a processor may run on every other it was allowed, and
// each call starts again from those, so the one kept off before comes back.
TEST(ThreadPriorityTest, AThreadKeptOffAProcessorKeepsEveryOther) {
  const cpu_set_t allowed = Affinity();
  std::vector<int> processors;
  for (int p = 0; p < CPU_SETSIZE; ++p)
    if (CPU_ISSET(p, &allowed)) processors.push_back(p);
  if (processors.size() < 2) GTEST_SKIP() << "one processor";
  cpu_set_t off_first, off_second, back;
  int ran_on = -1;
  bool calls_ok = false;
  std::thread background([&] {
    calls_ok = KeepOffProcessor(processors[0]);
    off_first = Affinity();
    std::this_thread::yield();
    ran_on = CurrentProcessor();
    calls_ok = KeepOffProcessor(processors[1]) && calls_ok;
    off_second = Affinity();
    calls_ok = KeepOffProcessor(-1) && calls_ok;
    back = Affinity();
  });
  background.join();
  EXPECT_TRUE(calls_ok);
  cpu_set_t want = Without(allowed, processors[0]);
  EXPECT_TRUE(CPU_EQUAL(&off_first, &want));
  EXPECT_NE(ran_on, processors[0]);
  want = Without(allowed, processors[1]);
  EXPECT_TRUE(CPU_EQUAL(&off_second, &want));
  EXPECT_TRUE(CPU_EQUAL(&back, &allowed));
  cpu_set_t mine = Affinity();
  EXPECT_TRUE(CPU_EQUAL(&mine, &allowed));
}

// A thread allowed one processor stays on it.
TEST(ThreadPriorityTest, AThreadOnOneProcessorStaysThere) {
  const int processor = CurrentProcessor();
  ASSERT_GE(processor, 0);
  cpu_set_t only, after;
  CPU_ZERO(&only);
  CPU_SET(processor, &only);
  bool kept = false;
  std::thread background([&] {
    if (sched_setaffinity(0, sizeof only, &only) != 0) return;
    kept = KeepOffProcessor(processor);
    after = Affinity();
  });
  background.join();
  EXPECT_TRUE(kept);
  EXPECT_TRUE(CPU_EQUAL(&after, &only));
}

}  // namespace
}  // namespace platform
