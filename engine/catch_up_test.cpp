/*
 * Checks CCatchUpState, which admits each arriving note id once, reports copies and notes dropped
 * by a full cache, and keeps a mark that rises to a catch-up's covered id only once every note
 * below it was taken. The fixture's Arrive gives Admit a callback that models a cache of room_
 * places counted in cached_. Take reports the taken ids, lowers cached_ and saves. Each test loads
 * the state for a user and machine, sets coverage with Covered, admits and takes notes, and often
 * loads a fresh object to see what was kept.
 */
#include "engine/catch_up.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/scoped_machine.h"

namespace {

class CatchUpStateTest : public ::testing::Test {
 protected:
  // Lets a note in, with a cache of `room` places.
  CCatchUpState::Admission Arrive(CCatchUpState& state, int32_t id) {
    return state.Admit(id, [&] {
      // Refusing once cached_ has reached room_ is how a test gets kCacheFull; with room_ 1, the
      // second arrival is refused.
      if (cached_ == room_) return false;
      ++cached_;
      return true;
    });
  }
  void Take(CCatchUpState& state, std::vector<int32_t> ids) {
    for (int32_t id : ids) {
      state.Taken(id);
      --cached_;
    }
    // One Save follows the whole batch; a fresh object loads only what a Save wrote, as the second
    // test shows.
    state.Save();
  }

  platform::testing::ScopedMachine machine_;
  int room_ = 50, cached_ = 0;
};

using Admission = CCatchUpState::Admission;

TEST_F(CatchUpStateTest, ANoteComesOnceWhicheverWayAndAcrossARestart) {
  CCatchUpState state;
  state.Load("ann", "pc1");
  state.Covered(200);  // the first catch-up: older notes are not shown
  EXPECT_EQ(state.mark(), 200);
  EXPECT_EQ(Arrive(state, 203), Admission::kAdded);
  EXPECT_EQ(Arrive(state, 203), Admission::kDuplicate) << "a second copy (multicast and unicast, two groups)";
  // Id 0 is admitted every time, so both arrivals count in cached_ and Take must list 0 twice.
  EXPECT_EQ(Arrive(state, 0), Admission::kAdded);
  EXPECT_EQ(Arrive(state, 0), Admission::kAdded) << "a note not archived is never taken for another";
  Take(state, {203, 0, 0});
  EXPECT_EQ(Arrive(state, 203), Admission::kDuplicate) << "taken already";
  EXPECT_EQ(state.mark(), 200) << "202 and 201 may have been lost on the way: only a catch-up tells";

  CCatchUpState restarted;
  // The upper-case names load the same state as "ann"/"pc1".
  restarted.Load("ANN", "PC1");
  EXPECT_EQ(restarted.mark(), 200);
  EXPECT_EQ(Arrive(restarted, 203), Admission::kDuplicate) << "kept beside the mark";
  EXPECT_EQ(Arrive(restarted, 201), Admission::kAdded) << "the lost one, brought by the catch-up";
  restarted.Covered(203);
  EXPECT_EQ(restarted.mark(), 200) << "201 still waits in the cache";
  Take(restarted, {201});
  // With 201 taken and nothing else below 203 waiting, the mark jumps from 200 to the covered 203.
  EXPECT_EQ(restarted.mark(), 203);

  CCatchUpState bob;
  bob.Load("bob", "pc1");
  EXPECT_FALSE(bob.has_mark()) << "kept per user and machine";
}

TEST_F(CatchUpStateTest, TheMarkMovesOnlyForNotesTheProgramTook) {
  {
    CCatchUpState first;
    first.Load("ann", "pc1");
    first.Covered(100);
    first.Save();
  }
  CCatchUpState one_shot;  // logs in, catches up, never takes
  one_shot.Load("ann", "pc1");
  EXPECT_EQ(Arrive(one_shot, 150), Admission::kAdded);
  one_shot.Covered(150);
  one_shot.Save();

  CCatchUpState next;
  next.Load("ann", "pc1");
  EXPECT_EQ(next.mark(), 100) << "nothing written";
  // one_shot's arrival still counts in cached_; clearing it gives next the whole room again.
  cached_ = 0;
  EXPECT_EQ(Arrive(next, 150), Admission::kAdded) << "still waiting for a program that takes notes";
}

TEST_F(CatchUpStateTest, ANoteTheFullCacheDroppedHoldsTheMarkUntilItIsTaken) {
  CCatchUpState state;
  state.Load("ann", "pc1");
  state.Covered(100);
  room_ = 1;
  EXPECT_EQ(Arrive(state, 101), Admission::kAdded);
  EXPECT_EQ(Arrive(state, 102), Admission::kCacheFull);
  EXPECT_TRUE(state.lost(102));
  state.Covered(105);
  Take(state, {101});
  // Covered(105) cannot pass 102, which was dropped and is not yet taken, so taking 101 lifts the
  // mark only to 101.
  EXPECT_EQ(state.mark(), 101);
  EXPECT_EQ(Arrive(state, 102), Admission::kAdded) << "the next catch-up brings it again";
  EXPECT_FALSE(state.lost(102));
  Take(state, {102});
  // Once 102 is taken nothing holds the mark back, and it reaches the covered 105.
  EXPECT_EQ(state.mark(), 105);
}

// However many notes come between two catch-ups, each is let in once: in
// the process also after the mark passed it (a late copy of a paced
// delivery), and across a restart while the mark is below it.
TEST_F(CatchUpStateTest, NoNumberOfNotesLetsACopyThrough) {
  CCatchUpState state;
  state.Load("ann", "pc1");
  state.Covered(100);
  std::vector<int32_t> burst;
  for (int32_t id = 102; id <= 1300; ++id) burst.push_back(id);  // 101 lost on the way
  room_ = 2000;
  for (int32_t id : burst) ASSERT_EQ(Arrive(state, id), Admission::kAdded) << id;
  Take(state, burst);
  // Ids 102 to 1300 (1199 notes) were all taken, but 101 never came, so the mark cannot leave 100.
  EXPECT_EQ(state.mark(), 100);

  CCatchUpState restarted;
  restarted.Load("ann", "pc1");
  // These ids lie above the loaded mark of 100, yet they were saved as taken, so the new object
  // still calls them copies.
  for (int32_t id : {102, 700, 1300}) EXPECT_EQ(Arrive(restarted, id), Admission::kDuplicate) << id;
  ASSERT_EQ(Arrive(restarted, 101), Admission::kAdded) << "the catch-up brings the lost one";
  Take(restarted, {101});
  restarted.Covered(1300);
  EXPECT_EQ(restarted.mark(), 1300);
  EXPECT_EQ(Arrive(restarted, 700), Admission::kDuplicate) << "a late copy below the mark";

  restarted.Load("ann", "pc1");  // a renewed login of the same user
  EXPECT_EQ(Arrive(restarted, 101), Admission::kDuplicate) << "what the process knows stays";
}

}  // namespace
