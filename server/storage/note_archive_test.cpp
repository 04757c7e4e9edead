/*
 * Exercises the note archive through a test database: notes are archived as "ann" on "pc1", read
 * back as summaries and details, deleted, and the database is reopened between steps to check what
 * persists. A helper reads the NoteStore stream's raw size straight from the file, and one test
 * damages a record's length there before reopening.
 */
#include "server/storage/note_archive.h"

#include "platform/coding.h"
#include "server/storage/stream_io.h"
#include "server/storage/testing/database_fixture.h"

namespace {

class NoteArchiveTest : public DatabaseTest {
 protected:
  CNoteArchive& archive() { return db_->archive(); }
  // The groups and users blocks go in as given, so empty ones count as none; id stays -1 if
  // ArchiveNote never sets it.
  int32_t Archive(const std::string& text, std::vector<uint8_t> groups = {}, std::vector<uint8_t> users = {}) {
    int32_t id = -1;
    std::vector<uint8_t> block = TextBlock(text);
    EXPECT_EQ(archive().ArchiveNote(groups, users, std::span<const uint8_t>(block), "ann", "pc1", &id),
              CNoteArchive::kArchiveOk);
    return id;
  }
  std::vector<int32_t> Ids() {
    std::vector<ArchiveSummary> summaries;
    // A 4 MiB buffer holds far more summaries than any test here makes, so every live note is
    // listed.
    archive().GetSummaries(1 << 22, &summaries);
    std::vector<int32_t> ids;
    for (const auto& s : summaries) ids.push_back(s.id());
    return ids;
  }
  // Closes the database so its file can be opened read-only, then reopens it; the size is 0 if any
  // of the three opens fails. Because it reopens, the next note archived gets an identifier 101
  // past the newest.
  uint64_t StoreSize() {
    std::vector<ArchiveSummary> unused;
    db_->Close();
    std::unique_ptr<platform::Storage> root, store;
    std::unique_ptr<platform::Stream> stream;
    uint64_t size = 0;
    if (platform::Storage::OpenFile(db_path_, platform::kStgmRead | platform::kStgmTransacted, &root) == 0 &&
        root->OpenStorage("NoteArchive", platform::kStgmRead | platform::kStgmShareExclusive, &store) == 0 &&
        store->OpenStream("NoteStore", platform::kStgmRead | platform::kStgmShareExclusive, &stream) == 0)
      size = StreamSize(*stream);
    stream.reset();
    store.reset();
    root.reset();
    Reopen();
    return size;
  }
};

TEST_F(NoteArchiveTest, IdentifiersStartAt100AndJumpAfterARestart) {
  for (int i = 0; i < 151; ++i) EXPECT_EQ(Archive("note"), 100 + i);
  Reopen();
  EXPECT_EQ(archive().NumNotes(), 151);
  // The newest before the restart was 250, so 250 + 101.
  EXPECT_EQ(Archive("after restart"), 351);
}

TEST_F(NoteArchiveTest, TheLimitDropsTheOldest) {
  archive().SetMaxNotes(3);
  for (int i = 0; i < 4; ++i) Archive("n");
  EXPECT_EQ(Ids(), (std::vector<int32_t>{101, 102, 103}));

  archive().SetMaxNotes(3000);
  for (int i = 0; i < 47; ++i) Archive("n");
  // Now 50 notes are live, 101 to 150; a limit of 10 keeps 141 to 150.
  archive().SetMaxNotes(10);
  EXPECT_EQ(archive().NumNotes(), 10);
  EXPECT_EQ(Ids().front(), 141);

  archive().SetMaxNotes(0);
  EXPECT_EQ(archive().NumNotes(), 0);
  Archive("a");
  int32_t newest = Archive("b");
  // Even with a limit of zero, the newest note is expected to stay.
  EXPECT_EQ(Ids(), std::vector<int32_t>{newest});
}

TEST_F(NoteArchiveTest, DeleteAndDetails) {
  int32_t id = Archive("Line one\n\tLine two", ListBlock({"staff", "sales"}, 51), ListBlock({"bob/pc2"}, 91));
  EXPECT_EQ(archive().DeleteNote(9999), CNoteArchive::kArchiveNotFound);

  ArchiveDetails details;
  ASSERT_EQ(archive().GetDetails(id, &details), CNoteArchive::kArchiveOk);
  EXPECT_EQ(details.header.sender(), "ann/pc1");
  // The same sum as for ThousandByteText: the 111-byte head, then 8 bytes plus the payload for
  // each of the three blocks.
  EXPECT_EQ(details.header.length(), 111 + 8 + 102 + 8 + 91 + 8 + 19);
  EXPECT_EQ(details.groups, ListBlock({"staff", "sales"}, 51));
  EXPECT_EQ(details.users, ListBlock({"bob/pc2"}, 91));
  EXPECT_EQ(details.text, TextBlock("Line one\n\tLine two")) << "details keep the text unchanged";

  std::vector<ArchiveSummary> summaries;
  // A buffer one byte short of a single summary is refused, not answered with an empty list.
  EXPECT_EQ(archive().GetSummaries(ArchiveSummary::kSize - 1, &summaries), CNoteArchive::kArchiveFailed);
  ASSERT_EQ(archive().GetSummaries(ArchiveSummary::kSize, &summaries), CNoteArchive::kArchiveOk);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].text(), "Line one  Line two ") << "control characters show as blanks";
  EXPECT_EQ(summaries[0].sender(), "ann/pc1");

  EXPECT_EQ(archive().DeleteNote(id), CNoteArchive::kArchiveOk);
  EXPECT_EQ(archive().DeleteNote(id), CNoteArchive::kArchiveNotFound);
  EXPECT_EQ(archive().GetDetails(id, &details), CNoteArchive::kArchiveNotFound);
  Reopen();
  EXPECT_TRUE(Ids().empty());
}

TEST_F(NoteArchiveTest, MalformedInputIsRefused) {
  int32_t id;
  std::vector<uint8_t> text = TextBlock("x");
  EXPECT_EQ(archive().ArchiveNote({}, {}, std::nullopt, "ann", "pc1", &id), CNoteArchive::kArchiveFailed);
  std::vector<uint8_t> lying_groups = ListBlock({"a"}, 51);
  // Overwrites the block's own size at offset 0 so that it disagrees with the bytes that follow.
  platform::PutFixed32(lying_groups, 0, 1000);
  EXPECT_EQ(archive().ArchiveNote(lying_groups, {}, std::span<const uint8_t>(text), "ann", "pc1", &id),
            CNoteArchive::kArchiveFailed);
  text.pop_back();
  EXPECT_EQ(archive().ArchiveNote({}, {}, std::span<const uint8_t>(text), "ann", "pc1", &id),
            CNoteArchive::kArchiveFailed);
  EXPECT_EQ(archive().NumNotes(), 0);
}

// Notes of exactly 1000 bytes: 111 + 8 + 8 + 8 + 865.
std::string ThousandByteText() { return std::string(864, 'n'); }

TEST_F(NoteArchiveTest, CompactionWaitsFor100KiBAndAFifthDead) {
  for (int i = 0; i < 200; ++i) Archive(ThousandByteText());
  ASSERT_EQ(StoreSize(), 200000u);
  // 50 dead records of 1000 bytes, below 102400.
  for (int id = 100; id < 150; ++id) archive().DeleteNote(id);  // 50000 dead
  EXPECT_EQ(StoreSize(), 200000u);
  // 52 more: 102000 dead, still below 102400.
  for (int id = 150; id < 202; ++id) archive().DeleteNote(id);  // 102000 dead
  EXPECT_EQ(StoreSize(), 200000u);
  EXPECT_EQ(Log().find("[CompactNoteArch()]"), std::string::npos);

  archive().DeleteNote(202);  // 103000 dead: at least 102400 and a fifth
  // The 97 live records, 203 to 299, at 1000 bytes each.
  EXPECT_EQ(StoreSize(), 97000u);
  EXPECT_NE(Log().find("[CompactNoteArch()] Compacting Note Archive...\r\n"), std::string::npos);
  EXPECT_EQ(archive().NumNotes(), 97);
  EXPECT_EQ(Ids().front(), 203);
  ArchiveDetails details;
  EXPECT_EQ(archive().GetDetails(299, &details), CNoteArchive::kArchiveOk);
  // StoreSize reopened the database, so the identifier jumps by 101 past 299.
  EXPECT_EQ(Archive("next"), 299 + 101);
}

// A record whose length points outside the stream, or below what a record
// holds, ends the readable archive; notes archived later are found again.
TEST_F(NoteArchiveTest, DamagedRecordLengthNeverLoopsOrReadsOutside) {
  Archive("kept");
  // 0 and 50 lie below a record's size, 0x7FFFFFFF reaches past the stream, and -5 is stored as
  // 0xFFFFFFFB.
  for (int32_t bad_length : {0, 50, 0x7FFFFFFF, -5}) {
    int32_t victim = Archive("victim");
    db_.reset();
    {
      std::unique_ptr<platform::Storage> root, store;
      std::unique_ptr<platform::Stream> stream;
      ASSERT_EQ(platform::Storage::OpenFile(db_path_, platform::kStgmReadWrite | platform::kStgmTransacted, &root), 0);
      ASSERT_EQ(root->OpenStorage("NoteArchive", platform::kStgmReadWrite | platform::kStgmShareExclusive |
                                                     platform::kStgmTransacted, &store), 0);
      ASSERT_EQ(store->OpenStream("NoteStore", platform::kStgmReadWrite | platform::kStgmShareExclusive, &stream), 0);
      uint64_t size = StreamSize(*stream);
      uint8_t length[4];
      platform::PutFixed32(length, 0, static_cast<uint32_t>(bad_length));
      // A "victim" record is 111 bytes of head, 24 of block heads and a 7-byte text block, so this
      // offset is its first byte, where its length is written.
      ASSERT_TRUE(WriteAt(*stream, size - (111 + 24 + 7), length));  // the victim is the last record
      stream.reset();
      // Both levels are transacted: the storage and then the file must commit for the change to
      // reach the disk.
      store->Commit();
      store.reset();
      root->Commit();
    }
    Reopen();
    EXPECT_EQ(Ids(), std::vector<int32_t>{100}) << bad_length;
    ArchiveDetails details;
    EXPECT_EQ(archive().GetDetails(victim, &details), CNoteArchive::kArchiveNotFound);
    int32_t later = Archive("later");
    Reopen();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{100, later})) << bad_length;
    // Deleting the later note leaves only 100 live, which the next round's first check expects.
    archive().DeleteNote(later);
  }
}

}  // namespace
