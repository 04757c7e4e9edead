#include "server/engine/post_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace {

// A post that runs until the test lets it end.
class Gate {
 public:
  std::function<void()> Job() {
    return [this] {
      std::unique_lock lock(mu_);
      ++entered_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    };
  }
  void WaitEntered(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_ >= n; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

// Many engine threads let posts in at once: four run, every other is too
// busy, and all four run at the same time on the workers started once.
TEST(PostThreadsTest, PostsLetInAtOnceNeverPassTheLimitAndAllRunAtOnce) {
  CPostThreads posts;
  ASSERT_TRUE(posts.StartWorkers());
  Gate gate;
  std::atomic<int> admitted{0};
  std::vector<std::thread> engines;
  for (int i = 0; i < 16; ++i)
    engines.emplace_back([&] {
      if (!posts.Admit()) return;
      ++admitted;
      posts.Run(gate.Job());
    });
  for (std::thread& t : engines) t.join();
  EXPECT_EQ(admitted, CPostThreads::kMaxRunning + 1);
  gate.WaitEntered(CPostThreads::kMaxRunning + 1);
  EXPECT_EQ(posts.CountRunning(), CPostThreads::kMaxRunning + 1);
  EXPECT_FALSE(posts.Admit());

  gate.Open();
  while (posts.CountRunning() > 0) std::this_thread::yield();
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(posts.Admit()) << "a finished post frees its place";
    posts.Run([] {});
    while (posts.CountRunning() > 0) std::this_thread::yield();
  }
}

// The stop ends a delivery's pause at once, waits for the delivery, and lets
// no post in after it; workers never started let none in either.
TEST(PostThreadsTest, StopCutsPausesShortAndEndsTheWorkers) {
  CPostThreads unstarted;
  EXPECT_FALSE(unstarted.Admit());

  CPostThreads posts;
  ASSERT_TRUE(posts.StartWorkers());
  std::atomic<bool> pausing{false}, finished{false};
  ASSERT_TRUE(posts.Admit());
  posts.Run([&] {
    pausing = true;
    while (!posts.stopping()) posts.Pause(3'600'000);
    finished = true;
  });
  while (!pausing) std::this_thread::yield();
  posts.StopAll();
  EXPECT_TRUE(finished);
  EXPECT_EQ(posts.CountRunning(), 0);
  EXPECT_FALSE(posts.Admit());
}

}  // namespace
