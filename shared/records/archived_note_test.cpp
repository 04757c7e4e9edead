/*
 * Checks that each reader returns what the matching writer produced. It also checks that readers
 * given blocks whose heads overstate, understate or contradict their bodies stop at the bytes
 * actually present. Block builds those malformed blocks from raw head values.
 */
#include "shared/records/archived_note.h"

#include <gtest/gtest.h>

#include "platform/coding.h"

namespace {

using Names = std::vector<std::string>;

TEST(ArchivedNote, ReadersGiveBackWhatTheWritersWrote) {
  ArchiveHeader written;
  written.set_id(7);
  written.set_sender("ann/pc1");
  written.set_time(1700000000);
  std::optional<ArchiveHeader> header = ReadArchiveHeader(written.bytes());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->sender(), "ann/pc1");
  EXPECT_EQ(header->time(), 1700000000);
  // The time field runs from byte 107 to 110, so a span one byte short of 111 must yield no
  // header.
  EXPECT_FALSE(ReadArchiveHeader(written.bytes().first(ArchiveHeader::kSize - 1)))
      << "a header without its posting time is no header";

  EXPECT_EQ(ListBlockNames(ListBlock({"staff", "sales"}, 51)), (Names{"staff", "sales"}));
  // A user entry is wider than a group name.
  std::string user = std::string(50, 'u') + "/" + std::string(39, 'm');
  EXPECT_EQ(ListBlockNames(ListBlock({user}, 91)), Names{user});
  EXPECT_EQ(ListBlockNames(ListBlock({}, 51)), Names{});
  EXPECT_EQ(TextBlockText(TextBlock("Line one\n\tLine two")), "Line one\n\tLine two");
}

// Puts the head values in unchecked, so a case can announce counts, widths and lengths that
// disagree with its body.
ArchiveBlock Block(uint32_t first, uint32_t second, std::string body) {
  ArchiveBlock block(kBlockHeadSize);
  platform::PutFixed32(block, 0, first);
  platform::PutFixed32(block, 4, second);
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

TEST(ArchivedNote, ListBlocksAreReadOnlyAsFarAsTheirBytesGo) {
  struct Case {
    const char* what;
    ArchiveBlock block;
    Names names;
  } cases[] = {
      {"a count beyond the entries", Block(1000, 4, std::string("ab\0\0cd\0\0", 8)), {"ab", "cd"}},
      {"a part of an entry at the end", Block(2, 4, std::string("ab\0\0c", 5)), {"ab"}},
      {"fewer counted than held", Block(1, 4, std::string("ab\0\0cd\0\0", 8)), {"ab"}},
      {"an entry size of zero", Block(5, 0, "abcd"), {}},
      {"an entry without its zero", Block(1, 3, "abcdef"), {"abc"}},
      {"a head cut short", ArchiveBlock{1, 0, 0, 0, 4}, {}},
  };
  // Slots of 4 over 8 body bytes hold two names even when 1000 are counted. Five bytes hold one
  // whole slot, and width zero yields none. A 3-byte slot without a zero still reads as "abc".
  for (const Case& c : cases) EXPECT_EQ(ListBlockNames(c.block), c.names) << c.what;
}

TEST(ArchivedNote, TextBlocksAreReadOnlyAsFarAsTheirBytesGo) {
  struct Case {
    const char* what;
    ArchiveBlock block;
    std::string text;
  } cases[] = {
      {"a length beyond the bytes", Block(5000, 0, std::string("Lunch\0", 6)), "Lunch"},
      {"no terminating zero", Block(5, 0, "Lunch"), "Lunch"},
      {"a length shorter than the text", Block(3, 0, std::string("Lunch\0", 6)), "Lun"},
      {"a length of zero", Block(0, 0, std::string("Lunch\0", 6)), ""},
      {"a head cut short", ArchiveBlock{6, 0, 0}, ""},
  };
  // Lengths are clamped to the body: 5000 over the six bytes of Lunch and its zero gives "Lunch",
  // 3 gives "Lun" and 0 gives nothing; a 3-byte block lacks a full head and gives empty.
  for (const Case& c : cases) EXPECT_EQ(TextBlockText(c.block), c.text) << c.what;
}

}  // namespace
