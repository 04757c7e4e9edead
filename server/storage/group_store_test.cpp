/*
 * Tests the group store through the database fixture. It covers adding groups, case-insensitive
 * duplicates and the 500-group limit, how much of a hand-written stream gets loaded, and that
 * saving a shorter list leaves old bytes in the stream. WriteGroupsStream drops the database,
 * rewrites the stream directly and reopens, so that Open parses the new bytes.
 */
#include "server/storage/group_store.h"

#include "platform/coding.h"
#include "server/storage/stream_io.h"
#include "server/storage/testing/database_fixture.h"

namespace {

class GroupStoreTest : public DatabaseTest {
 protected:
  CGroupStore& groups() { return db_->groups(); }

  // Replaces the Groups stream's bytes behind the database's back.
  void WriteGroupsStream(const std::vector<uint8_t>& bytes) {
    // The database is released first, so the file is not held open by it while the stream is
    // rewritten.
    db_.reset();
    {
      std::unique_ptr<platform::Storage> root, store;
      std::unique_ptr<platform::Stream> stream;
      ASSERT_EQ(platform::Storage::OpenFile(db_path_, platform::kStgmReadWrite | platform::kStgmTransacted, &root), 0);
      ASSERT_EQ(root->OpenStorage("GroupStore", platform::kStgmReadWrite | platform::kStgmShareExclusive |
                                                    platform::kStgmTransacted, &store), 0);
      ASSERT_EQ(store->OpenStream("Groups", platform::kStgmReadWrite | platform::kStgmShareExclusive, &stream), 0);
      // Truncating first ensures no bytes of the previous stream remain behind the new ones.
      ASSERT_EQ(stream->SetSize(0), 0);
      ASSERT_TRUE(WriteAt(*stream, 0, bytes));
      stream.reset();
      // Both storages are opened transacted, so the inner storage and then the root must commit
      // before the bytes reach the file.
      store->Commit();
      store.reset();
      root->Commit();
    }
    Reopen();
  }
  std::vector<uint8_t> GroupsStream() {
    std::vector<uint8_t> names;
    groups().CopyAllGroups(&names);
    return names;
  }
};

TEST_F(GroupStoreTest, AddDeleteAndTheLimit) {
  EXPECT_EQ(groups().AddGroup("Sales"), CGroupStore::kGroupAdded);
  EXPECT_EQ(groups().AddGroup("SALES"), CGroupStore::kGroupExists);
  EXPECT_TRUE(groups().IsGroup("sales"));
  // Together with Sales, g1 to g499 make 500 groups, which is the limit.
  for (int i = 1; i < 500; ++i) ASSERT_EQ(groups().AddGroup("g" + std::to_string(i)), CGroupStore::kGroupAdded);
  EXPECT_EQ(groups().AddGroup("g500"), CGroupStore::kGroupListFull);
  EXPECT_FALSE(groups().IsGroup("g500"));

  EXPECT_EQ(groups().DeleteGroup("sAlEs"), CGroupStore::kGroupDeleted);
  EXPECT_EQ(groups().DeleteGroup("sales"), CGroupStore::kGroupNotPresent);
  Reopen();
  std::vector<uint8_t> names;
  // After Sales is deleted, 499 groups remain, and g1 is first because deletion keeps the order of
  // the rest.
  EXPECT_EQ(groups().CopyAllGroups(&names), 499u);
  EXPECT_EQ(platform::GetTextField(names, 0, CGroupStore::kNameSize), "g1") << "order is kept";
  EXPECT_EQ(groups().DeleteAllGroups(), CGroupStore::kGroupDeleted);
  EXPECT_EQ(groups().CopyAllGroups(&names), 0u);
}

TEST_F(GroupStoreTest, StoredCountIsTrustedOnlyAsFarAsTheNames) {
  // Each case gives the stored count, the names actually written and the names expected to load.
  // The count is first capped at 500 and then cut to the names present. A count smaller than the
  // names present wins, as in {2, 5, 2}.
  const struct {
    uint32_t count;
    size_t names;
    size_t loaded;
  } cases[] = {{600, 600, 500}, {600, 3, 3}, {0xFFFFFFFF, 2, 2}, {2, 5, 2}};
  for (const auto& c : cases) {
    // Each name is fifty 'x' characters with its 51st byte zeroed.
    std::vector<uint8_t> bytes(4 + c.names * CGroupStore::kNameSize, 'x');
    platform::PutFixed32(bytes, 0, c.count);
    for (size_t i = 0; i < c.names; ++i) bytes[4 + i * CGroupStore::kNameSize + 50] = 0;
    WriteGroupsStream(bytes);
    std::vector<uint8_t> names;
    EXPECT_EQ(groups().CopyAllGroups(&names), c.loaded) << c.count << " over " << c.names;
  }
}

TEST_F(GroupStoreTest, ShorterListLeavesOldBytesBehindItsCount) {
  groups().AddGroup("first");
  groups().AddGroup("second");
  groups().DeleteGroup("first");
  groups().DeleteGroup("second");
  Reopen();
  EXPECT_EQ(GroupsStream().size(), 0u);
  db_->Close();
  std::unique_ptr<platform::Storage> root, store;
  std::unique_ptr<platform::Stream> stream;
  ASSERT_EQ(platform::Storage::OpenFile(db_path_, platform::kStgmRead | platform::kStgmTransacted, &root), 0);
  ASSERT_EQ(root->OpenStorage("GroupStore", platform::kStgmRead | platform::kStgmShareExclusive, &store), 0);
  ASSERT_EQ(store->OpenStream("Groups", platform::kStgmRead | platform::kStgmShareExclusive, &stream), 0);
  // The stream still holds the count plus both old names, even though the count reads zero.
  EXPECT_EQ(StreamSize(*stream), 4u + 2 * CGroupStore::kNameSize);
  EXPECT_EQ(ReadCount(*stream), 0);
}

}  // namespace
