/*
 * Checks both reset modes, pulses against threads that are already waiting, and the sharing of
 * named events by case-folded name.
 */
#include "platform/kernel/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(Event, ManualStaysSignalledAutoReleasesOne) {
  Event manual(Event::ResetMode::kManual, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(10));

  Event automatic(Event::ResetMode::kAuto, true);
  EXPECT_TRUE(automatic.Wait(0));
  // The wait that succeeded consumed the auto event's signal.
  EXPECT_FALSE(automatic.Wait(0));
}

// Starts n threads that each wait once on the event, and waits until all of
// them are inside Wait.
class Waiters {
 public:
  Waiters(Event& event, int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([&] {
        ++started_;
        if (event.Wait(2000)) ++released_;
      });
    while (started_ < n) std::this_thread::yield();
    // started_ rises just before Wait is entered, so the short sleep gives each thread time to
    // reach its wait before the test pulses.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int Join() {
    for (auto& t : threads_) t.join();
    return released_;
  }

 private:
  std::vector<std::thread> threads_;
  std::atomic<int> started_{0}, released_{0};
};

TEST(Event, ManualPulseReleasesEveryWaiterAndLeavesItReset) {
  Event event(Event::ResetMode::kManual, false);
  Waiters waiters(event, 3);
  event.Pulse();
  EXPECT_EQ(waiters.Join(), 3);
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoPulseReleasesOneWaiter) {
  Event event(Event::ResetMode::kAuto, false);
  Waiters waiters(event, 2);
  event.Pulse();
  // One waiter takes the single pulse token, and the other times out after its 2000 ms.
  EXPECT_EQ(waiters.Join(), 1);
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, NamedEventsAreSharedByNameUntilLastRelease) {
  auto a = CreateNamedEvent("NoteNetEvent", Event::ResetMode::kManual, false);
  // The existing event is returned, so the auto mode and signalled state given here are ignored.
  auto b = CreateNamedEvent("notenetevent", Event::ResetMode::kAuto, true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(OpenNamedEvent("NOTENETEVENT"), a);
  a.reset();
  b.reset();
  // Once both references are gone the stored weak reference has expired, so the lookup yields
  // null.
  EXPECT_EQ(OpenNamedEvent("NoteNetEvent"), nullptr);
}

}  // namespace
}  // namespace platform
