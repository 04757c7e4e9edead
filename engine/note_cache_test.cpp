/*
 * Tests the note cache's limit and order, including wrap-around, the case-insensitive
 * subscribed-group list and its rebuilding, and the bounds of PingDelay.
 */
#include <gtest/gtest.h>

#include "engine/note_cache.h"
#include "engine/ping_answer.h"
#include "engine/subscribed_groups.h"
#include "platform/coding.h"

namespace {

NoteRecord Note(const std::string& text, int32_t id = 0) {
  NoteRecord note;
  note.set_text(text);
  note.set_archive_id(id);
  note.set_flags(NoteRecord::kReceived);
  return note;
}

TEST(NoteCache, FiftyNotesTakenInTheOrderTheyCame) {
  CNoteCache cache;
  for (int i = 0; i < CNoteCache::kSlots; ++i) ASSERT_TRUE(cache.Add(Note("n", i)));
  EXPECT_FALSE(cache.Add(Note("the 51st"))) << "a full cache refuses";
  EXPECT_EQ(cache.count(), 50);
  NoteRecord taken;
  ASSERT_TRUE(cache.Take(&taken));
  EXPECT_EQ(taken.archive_id(), 0);
  ASSERT_TRUE(cache.Take(&taken));
  EXPECT_EQ(taken.archive_id(), 1);
  // Notes added while the program takes others (a catch-up handing its
  // notes) come after those already waiting, around the end of the slots.
  EXPECT_TRUE(cache.Add(Note("late", 99)));
  EXPECT_TRUE(cache.Add(Note("later", 100)));
  // The two taken notes freed two slots, and 99 and 100 filled them, so the cache is full again.
  EXPECT_FALSE(cache.Add(Note("one too many")));
  for (int expected = 2; expected < CNoteCache::kSlots; ++expected) {
    ASSERT_TRUE(cache.Take(&taken));
    EXPECT_EQ(taken.archive_id(), expected);
  }
  ASSERT_TRUE(cache.Take(&taken));
  EXPECT_EQ(taken.archive_id(), 99);
  ASSERT_TRUE(cache.Take(&taken));
  EXPECT_EQ(taken.archive_id(), 100);
  EXPECT_FALSE(cache.Take(&taken));
  EXPECT_EQ(cache.count(), 0);
}

TEST(NoteCache, NoteWithAnEmptyTextIsStoredAndTaken) {
  CNoteCache cache;
  ASSERT_TRUE(cache.Add(Note("", 7)));
  NoteRecord taken;
  ASSERT_TRUE(cache.Take(&taken));
  EXPECT_EQ(taken.archive_id(), 7);
  EXPECT_EQ(taken.flags(), NoteRecord::kReceived) << "never a zero record";
  EXPECT_FALSE(cache.Take(&taken));
}

TEST(SubscribedGroups, RebuildAddAndContainWithoutRegardToCase) {
  CSubscribedGroups groups;
  EXPECT_FALSE(groups.loaded());
  std::vector<uint8_t> entries(3 * 51, 0);
  platform::PutTextField(entries, 0, 51, "Staff");
  platform::PutTextField(entries, 51, 51, "sales");
  // STAFF repeats Staff apart from case.
  platform::PutTextField(entries, 102, 51, "STAFF");
  groups.Rebuild(5, 51, entries);  // a count beyond the entries reads what is there
  EXPECT_TRUE(groups.loaded());
  EXPECT_TRUE(groups.Contains("staff"));
  EXPECT_TRUE(groups.Contains("SALES"));
  EXPECT_FALSE(groups.Contains("board"));
  // Rebuilding with no entries empties the list but leaves it loaded.
  groups.Rebuild(0, 51, {});
  EXPECT_FALSE(groups.Contains("staff"));
  EXPECT_TRUE(groups.loaded()) << "a failed reload empties the list and counts as loaded";
}

TEST(PingAnswer, DelayStaysWithinTheWindow) {
  // The cases pin the edges: r 0 gives the whole window, and an r above the window gives 0.
  EXPECT_EQ(PingDelay(10000, 3), 3333u);
  EXPECT_EQ(PingDelay(10000, 20000), 0u);
  EXPECT_EQ(PingDelay(10000, 0), 10000u);
  EXPECT_EQ(PingDelay(0, 1234), 0u) << "a window of 0 is answered at once";
  // Every 97th r below 32768 stays within a 25000 window.
  for (uint32_t r = 0; r < 32768; r += 97) EXPECT_LE(PingDelay(25000, r), 25000u);
}

}  // namespace
