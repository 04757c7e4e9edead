// Transacted storages: what is visible where, and when.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/storage/compound_file.h"
#include "platform/storage/storage_test_support.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using testing::GetStream;
using testing::kDirectWrite;
using testing::kReadOnly;
using testing::kTransactedWrite;
using testing::PutStream;

// Each test starts from a new file created through a transacted root, which root_ holds for the
// whole test.
class StorageTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Storage::CreateFile(Path(), kTransactedWrite | kStgmCreate, &root_), S_OK); }

  std::string Path() const { return machine_.root() + "/db.ql"; }

  // What the file on disk holds now, read through a copy while root_ holds
  // the file's lock: "name=content" for each stream, storages as "name/".
  std::string OnDisk(const std::string& storage_path = "") {
    // The copy has another name, so its side lock file is not the one root_ holds.
    std::string copy = machine_.root() + "/copy.ql";
    std::filesystem::copy_file(Path(), copy, std::filesystem::copy_options::overwrite_existing);
    std::unique_ptr<Storage> root, storage;
    if (Storage::OpenFile(copy, kReadOnly, &root) != S_OK) return "<unreadable>";
    Storage* at = root.get();
    if (!storage_path.empty()) {
      // A missing storage yields a string that names it, so the failing expectation shows which
      // one.
      if (root->OpenStorage(storage_path, kReadOnly, &storage) != S_OK) return "<no " + storage_path + ">";
      at = storage.get();
    }
    return Describe(*at);
  }

  static std::string Describe(Storage& storage) {
    std::vector<StatStg> elements;
    // A handle reverted through its parent fails EnumElements, which shows up here as
    // "<reverted>".
    if (storage.EnumElements(&elements) != S_OK) return "<reverted>";
    std::string out;
    for (const StatStg& e : elements)
      out += e.type == StgType::kStream ? e.name + "=" + GetStream(storage, e.name) + ";" : e.name + "/;";
    return out;
  }

  testing::ScopedMachine machine_;
  std::unique_ptr<Storage> root_;
};

TEST_F(StorageTransactionTest, RootChangesReachTheFileOnlyAtCommit) {
  ASSERT_EQ(PutStream(*root_, "a", "1"), S_OK);
  // The stream exists in root_, but the file is still empty.
  EXPECT_EQ(OnDisk(), "");
  ASSERT_EQ(root_->Commit(), S_OK);
  EXPECT_EQ(OnDisk(), "a=1;");
  ASSERT_EQ(PutStream(*root_, "a", "2"), S_OK);
  ASSERT_EQ(PutStream(*root_, "b", "3"), S_OK);
  EXPECT_EQ(Describe(*root_), "a=2;b=3;");
  EXPECT_EQ(OnDisk(), "a=1;");
  root_.reset();  // released without Commit
  ASSERT_EQ(Storage::OpenFile(Path(), kReadOnly, &root_), S_OK);
  // The second value of "a" and the stream "b" were never committed, so the file keeps a=1.
  EXPECT_EQ(Describe(*root_), "a=1;");
}

// sub is transacted and direct is not, so the first root commit tells them apart.
TEST_F(StorageTransactionTest, SubStorageCommitPublishesToItsParentOnly) {
  std::unique_ptr<Storage> sub, direct;
  ASSERT_EQ(root_->CreateStorage("sub", kTransactedWrite, &sub), S_OK);
  ASSERT_EQ(root_->CreateStorage("direct", kDirectWrite, &direct), S_OK);
  ASSERT_EQ(PutStream(*sub, "s", "in sub"), S_OK);
  ASSERT_EQ(PutStream(*direct, "d", "in direct"), S_OK);
  ASSERT_EQ(root_->Commit(), S_OK);
  // The root commit carries what the direct storage wrote, but not what the transacted one has yet
  // to commit.
  EXPECT_EQ(OnDisk("sub"), "");
  EXPECT_EQ(OnDisk("direct"), "d=in direct;");

  ASSERT_EQ(sub->Commit(), S_OK);
  EXPECT_EQ(OnDisk("sub"), "") << "published to the root, not yet to the file";
  ASSERT_EQ(root_->Commit(), S_OK);
  EXPECT_EQ(OnDisk("sub"), "s=in sub;");

  // This is written after sub's last commit, so releasing sub drops it.
  ASSERT_EQ(PutStream(*sub, "lost", "x"), S_OK);
  sub.reset();
  ASSERT_EQ(root_->OpenStorage("sub", kTransactedWrite, &sub), S_OK);
  EXPECT_EQ(Describe(*sub), "s=in sub;");
}

TEST_F(StorageTransactionTest, NestedTransactionsPublishOneLevelAtATime) {
  std::unique_ptr<Storage> outer, inner;
  ASSERT_EQ(root_->CreateStorage("outer", kTransactedWrite, &outer), S_OK);
  ASSERT_EQ(outer->CreateStorage("inner", kTransactedWrite, &inner), S_OK);
  ASSERT_EQ(PutStream(*inner, "s", "deep"), S_OK);
  ASSERT_EQ(inner->Commit(), S_OK);
  inner.reset();
  ASSERT_EQ(root_->Commit(), S_OK);
  // outer had not committed inner yet, so the root commit wrote outer as empty.
  EXPECT_EQ(OnDisk("outer"), "");
  ASSERT_EQ(outer->Commit(), S_OK);
  ASSERT_EQ(root_->Commit(), S_OK);
  EXPECT_EQ(OnDisk("outer"), "inner/;");

  // Committing the inner storage is not enough when the outer one is dropped.
  ASSERT_EQ(outer->OpenStorage("inner", kTransactedWrite, &inner), S_OK);
  ASSERT_EQ(PutStream(*inner, "s", "changed"), S_OK);
  ASSERT_EQ(inner->Commit(), S_OK);
  inner.reset();
  outer.reset();
  // inner's commit reached only outer, and outer was released without committing.
  ASSERT_EQ(root_->OpenStorage("outer", kReadOnly, &outer), S_OK);
  ASSERT_EQ(outer->OpenStorage("inner", kReadOnly, &inner), S_OK);
  EXPECT_EQ(Describe(*inner), "s=deep;");
}

TEST_F(StorageTransactionTest, RevertDropsChangesAndRevertsHandlesInside) {
  std::unique_ptr<Storage> sub;
  ASSERT_EQ(root_->CreateStorage("sub", kTransactedWrite, &sub), S_OK);
  ASSERT_EQ(PutStream(*sub, "a", "1"), S_OK);
  ASSERT_EQ(sub->Commit(), S_OK);
  ASSERT_EQ(PutStream(*sub, "a", "2"), S_OK);
  ASSERT_EQ(PutStream(*sub, "b", "3"), S_OK);
  std::unique_ptr<Stream> open_inside;
  ASSERT_EQ(sub->OpenStream("b", kDirectWrite, &open_inside), S_OK);
  // Revert returns sub to its last commit, a=1, and reverts the handle opened on b.
  ASSERT_EQ(sub->Revert(), S_OK);
  EXPECT_EQ(Describe(*sub), "a=1;");
  char c;
  // Reading through the reverted handle fails rather than returning the old bytes.
  EXPECT_EQ(open_inside->Read(&c, 1, nullptr), kStgEReverted);

  ASSERT_EQ(sub->Commit(), S_OK);
  ASSERT_EQ(root_->Commit(), S_OK);
  ASSERT_EQ(PutStream(*root_, "c", "4"), S_OK);
  ASSERT_EQ(root_->Revert(), S_OK);
  // The root's last commit held sub with a=1, and "c" is dropped.
  EXPECT_EQ(Describe(*root_), "sub/;");
  EXPECT_EQ(sub->Commit(), kStgEReverted) << "its place in the root was reverted";
  ASSERT_EQ(root_->OpenStorage("sub", kReadOnly, &sub), S_OK) << "the reverted handle holds nothing";
  EXPECT_EQ(Describe(*sub), "a=1;");
}

TEST_F(StorageTransactionTest, ReleasingATransactedStorageRevertsWhatWasOpenedInIt) {
  std::unique_ptr<Storage> sub, inner;
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(root_->CreateStorage("sub", kTransactedWrite, &sub), S_OK);
  ASSERT_EQ(sub->CreateStream("s", kDirectWrite, &stream), S_OK);
  ASSERT_EQ(sub->CreateStorage("inner", kDirectWrite, &inner), S_OK);
  sub.reset();
  // Releasing a transacted storage reverts the handles opened in it, including direct ones.
  EXPECT_EQ(stream->Write("x", 1, nullptr), kStgEReverted);
  std::vector<StatStg> elements;
  EXPECT_EQ(inner->EnumElements(&elements), kStgEReverted);

  ASSERT_EQ(root_->CreateStream("t", kDirectWrite, &stream), S_OK);
  root_.reset();
  // The same holds for the root itself.
  EXPECT_EQ(stream->Write("x", 1, nullptr), kStgEReverted);
}

// A commit taken under the caller's locks and written after them: the file
// gets what was committed when the image was taken, changes made after wait
// for the next commit, and an image older than the file's is never written.
TEST_F(StorageTransactionTest, CommitImagesReachTheFileInTheOrderTheyWereTaken) {
  ASSERT_EQ(PutStream(*root_, "a", "1"), S_OK);
  CommitImage first, second;
  ASSERT_EQ(root_->TakeCommit(&first), S_OK);
  ASSERT_EQ(PutStream(*root_, "a", "2"), S_OK);
  EXPECT_EQ(OnDisk(), "") << "nothing is written when the image is taken";
  // WriteCommit writes the image as it was taken: a=1, not the later a=2.
  ASSERT_EQ(root_->WriteCommit(first), S_OK);
  EXPECT_EQ(OnDisk(), "a=1;");

  ASSERT_EQ(root_->TakeCommit(&first), S_OK);
  ASSERT_EQ(PutStream(*root_, "b", "3"), S_OK);
  // first holds a=2 only; second was taken after b=3 was added.
  ASSERT_EQ(root_->TakeCommit(&second), S_OK);
  ASSERT_EQ(root_->WriteCommit(second), S_OK);
  // Written by itself, first would lose b.
  ASSERT_EQ(root_->WriteCommit(first), S_OK);
  EXPECT_EQ(OnDisk(), "a=2;b=3;") << "the older image came too late";
  ASSERT_EQ(root_->Commit(), S_OK);
  EXPECT_EQ(OnDisk(), "a=2;b=3;");

  std::unique_ptr<Storage> sub;
  ASSERT_EQ(root_->CreateStorage("s", kTransactedWrite, &sub), S_OK);
  // TakeCommit works only on the root; a sub-storage answers kStgEInvalidFunction.
  EXPECT_EQ(sub->TakeCommit(&first), kStgEInvalidFunction);
}

}  // namespace
}  // namespace platform
