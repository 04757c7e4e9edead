/*
 * Tests of Storage and Stream through their public calls alone, each against a compound file in a
 * folder under machine_.root(). Most tests build a tree, commit and release the root, then reopen
 * the file read-only and compare what comes back, so a passing test shows the bytes survive the
 * file format and not only the in-memory tree. The testing helpers PutStream and GetStream write
 * and read a whole stream by name, and Pattern(size, seed) makes test bytes whose seed tells apart
 * streams of equal size.
 */
#include "platform/storage/compound_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/storage/storage_test_support.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using testing::GetStream;
using testing::kDirectWrite;
using testing::kReadOnly;
using testing::kTransactedWrite;
using testing::Pattern;
using testing::PutStream;

// Path, Create and Open use EXPECT_EQ rather than ASSERT_EQ because ASSERT_* only compiles in
// functions returning void; a failure is recorded and the returned root is then null. Create
// always adds kStgmCreate, so it replaces a file left by an earlier step.
class StorageTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "db.ql") const { return machine_.root() + "/" + name; }

  std::unique_ptr<Storage> Create(uint32_t mode = kTransactedWrite) {
    std::unique_ptr<Storage> root;
    EXPECT_EQ(Storage::CreateFile(Path(), mode | kStgmCreate, &root), S_OK);
    return root;
  }

  std::unique_ptr<Storage> Open(uint32_t mode = kReadOnly) {
    std::unique_ptr<Storage> root;
    EXPECT_EQ(Storage::OpenFile(Path(), mode, &root), S_OK);
    return root;
  }

  // Keeps the names in enumeration order, so comparing the vector checks the order the file keeps
  // as well as the set of names.
  static std::vector<std::string> Names(Storage& storage) {
    std::vector<StatStg> elements;
    EXPECT_EQ(storage.EnumElements(&elements), S_OK);
    std::vector<std::string> names;
    for (const StatStg& e : elements) names.push_back(e.name);
    return names;
  }

  testing::ScopedMachine machine_;
};

TEST_F(StorageTest, StreamsOfEverySizeSurviveReopening) {
  // Sizes sit on both sides of the 64-byte mini sector and of the 4096-byte line between the mini
  // stream and regular sectors; 0 checks an empty stream and 100000 spans many 512-byte sectors.
  const std::vector<size_t> sizes = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000};
  {
    auto root = Create();
    std::unique_ptr<Storage> outer, inner;
    ASSERT_EQ(root->CreateStorage("Outer", kDirectWrite, &outer), S_OK);
    ASSERT_EQ(outer->CreateStorage("Inner", kDirectWrite, &inner), S_OK);
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string name = "s" + std::to_string(sizes[i]);
      // Seeds i and i + 100 give the same name different bytes in the root and in Inner, so
      // reading from the wrong level fails the comparison.
      ASSERT_EQ(PutStream(*root, name, Pattern(sizes[i], i)), S_OK);
      ASSERT_EQ(PutStream(*inner, name, Pattern(sizes[i], i + 100)), S_OK);
    }
    ASSERT_EQ(root->Commit(), S_OK);
  }
  auto root = Open();
  std::unique_ptr<Storage> outer, inner;
  ASSERT_EQ(root->OpenStorage("Outer", kReadOnly, &outer), S_OK);
  ASSERT_EQ(outer->OpenStorage("Inner", kReadOnly, &inner), S_OK);
  std::vector<StatStg> elements;
  ASSERT_EQ(root->EnumElements(&elements), S_OK);
  // The nine streams plus "Outer"; "Inner" lies below Outer and is not listed here.
  ASSERT_EQ(elements.size(), sizes.size() + 1);
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string name = "s" + std::to_string(sizes[i]);
    EXPECT_EQ(GetStream(*root, name), Pattern(sizes[i], i)) << name;
    EXPECT_EQ(GetStream(*inner, name), Pattern(sizes[i], i + 100)) << name;
    auto stat = std::find_if(elements.begin(), elements.end(), [&](const StatStg& e) { return e.name == name; });
    ASSERT_NE(stat, elements.end());
    EXPECT_EQ(stat->type, StgType::kStream);
    EXPECT_EQ(stat->size, sizes[i]);
  }
  StatStg stat;
  ASSERT_EQ(inner->Stat(&stat), S_OK);
  EXPECT_EQ(stat.name, "Inner");
  EXPECT_EQ(stat.type, StgType::kStorage);
  ASSERT_EQ(root->Stat(&stat), S_OK);
  EXPECT_EQ(stat.type, StgType::kRoot);
}

// Hundreds of siblings need a deep sibling tree and many directory sectors;
// deep nesting needs many levels of child links.
TEST_F(StorageTest, HundredsOfElementsAndDeepNesting) {
  {
    auto root = Create();
    // i * 37 % 5000 spreads sizes on both sides of 4096: i = 110 gives 4070 bytes (mini stream), i
    // = 111 gives 4107 (regular sectors).
    for (int i = 0; i < 300; ++i) ASSERT_EQ(PutStream(*root, "n" + std::to_string(i), Pattern(i * 37 % 5000, i)), S_OK);
    std::unique_ptr<Storage> level;
    ASSERT_EQ(root->CreateStorage("L0", kDirectWrite, &level), S_OK);
    for (int depth = 1; depth < 40; ++depth) {
      ASSERT_EQ(PutStream(*level, "data", Pattern(depth, depth)), S_OK);
      std::unique_ptr<Storage> next;
      ASSERT_EQ(level->CreateStorage("L" + std::to_string(depth), kDirectWrite, &next), S_OK);
      level = std::move(next);
    }
    ASSERT_EQ(root->Commit(), S_OK);
  }
  auto root = Open();
  std::vector<std::string> names = Names(*root);
  // 300 streams plus the storage "L0".
  ASSERT_EQ(names.size(), 301u);
  // Shorter names first, then by name without regard to case.
  EXPECT_EQ(names[0], "L0");
  // Order traced: "L0" and "n0".."n9" are all two characters, and 'l' sorts before 'n' without
  // regard to case, so n0..n9 fill indexes 1 to 10; "n10" is the first three-character name and
  // "n299" the last.
  EXPECT_EQ(names[1], "n0");
  EXPECT_EQ(names[10], "n9");
  EXPECT_EQ(names[11], "n10");
  EXPECT_EQ(names.back(), "n299");
  for (int i = 0; i < 300; ++i) ASSERT_EQ(GetStream(*root, "n" + std::to_string(i)), Pattern(i * 37 % 5000, i));
  std::unique_ptr<Storage> level;
  ASSERT_EQ(root->OpenStorage("L0", kReadOnly, &level), S_OK);
  for (int depth = 1; depth < 40; ++depth) {
    EXPECT_EQ(GetStream(*level, "data"), Pattern(depth, depth));
    std::unique_ptr<Storage> next;
    ASSERT_EQ(level->OpenStorage("L" + std::to_string(depth), kReadOnly, &next), S_OK) << depth;
    level = std::move(next);
  }
  // The last storage made, L39, was never given a stream, so it enumerates empty.
  EXPECT_TRUE(Names(*level).empty());
}

// 256 storages below the root are allowed; a 257th fails, yet the deepest allowed storage still
// takes a stream.
TEST_F(StorageTest, NestingStopsAtTheDepthFilesMayHave) {
  {
    auto root = Create();
    std::vector<std::unique_ptr<Storage>> chain;
    for (int depth = 1; depth <= 256; ++depth) {
      Storage& parent = chain.empty() ? *root : *chain.back();
      std::unique_ptr<Storage> child;
      ASSERT_EQ(parent.CreateStorage("d", kDirectWrite, &child), S_OK) << depth;
      chain.push_back(std::move(child));
    }
    std::unique_ptr<Storage> too_deep;
    EXPECT_EQ(chain.back()->CreateStorage("d", kDirectWrite, &too_deep), kStgEInvalidFunction);
    EXPECT_EQ(PutStream(*chain.back(), "leaf", "x"), S_OK);
    chain.clear();
    ASSERT_EQ(root->Commit(), S_OK);
  }
  auto root = Open();
  std::unique_ptr<Storage> level;
  ASSERT_EQ(root->OpenStorage("d", kReadOnly, &level), S_OK);
  // Starts at 2 because level 1 was opened above; the loop ends on level 256, the one holding
  // "leaf".
  for (int depth = 2; depth <= 256; ++depth) {
    std::unique_ptr<Storage> next;
    ASSERT_EQ(level->OpenStorage("d", kReadOnly, &next), S_OK);
    level = std::move(next);
  }
  EXPECT_EQ(GetStream(*level, "leaf"), "x");
}

TEST_F(StorageTest, RenameDestroyAndEnumerate) {
  {
    auto root = Create();
    ASSERT_EQ(PutStream(*root, "alpha", "A"), S_OK);
    ASSERT_EQ(PutStream(*root, "beta", "B"), S_OK);
    std::unique_ptr<Storage> box;
    ASSERT_EQ(root->CreateStorage("box", kDirectWrite, &box), S_OK);
    ASSERT_EQ(PutStream(*box, "inside", Pattern(5000, 1)), S_OK);
    box.reset();

    EXPECT_EQ(root->RenameElement("alpha", "gamma"), S_OK);
    // "GAMMA" finds "gamma" without regard to case, and a rename that changes only case is not
    // refused as a clash with the element itself.
    EXPECT_EQ(root->RenameElement("GAMMA", "Gamma"), S_OK);  // a change of case only
    EXPECT_EQ(root->RenameElement("beta", "gamma"), kStgEFileAlreadyExists);
    // "alpha" no longer exists after the first rename.
    EXPECT_EQ(root->RenameElement("alpha", "delta"), kStgEFileNotFound);
    EXPECT_EQ(root->RenameElement("beta", "a:b"), kStgEInvalidName);
    EXPECT_EQ(root->RenameElement("box", "crate"), S_OK);
    EXPECT_EQ(root->DestroyElement("beta"), S_OK);
    EXPECT_EQ(root->DestroyElement("beta"), kStgEFileNotFound);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  auto root = Open();
  // Both names have five characters, so they sort by name without regard to case: "crate" before
  // "Gamma"; the stored case is kept.
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"crate", "Gamma"}));
  EXPECT_EQ(GetStream(*root, "gamma"), "A");
  std::unique_ptr<Storage> crate;
  ASSERT_EQ(root->OpenStorage("crate", kReadOnly, &crate), S_OK);
  EXPECT_EQ(GetStream(*crate, "inside"), Pattern(5000, 1));
  EXPECT_EQ(root->OpenStorage("box", kReadOnly, &crate), kStgEFileNotFound);
}

TEST_F(StorageTest, NamesAreWindows1252WithoutRegardToCase) {
  {
    auto root = Create();
    ASSERT_EQ(PutStream(*root, "Caf\xE9", "coffee"), S_OK);
    // A lookup whose spelling differs in case, its last byte included, finds the same stream, so
    // case folding also covers bytes above 0x7F.
    EXPECT_EQ(GetStream(*root, "CAF\xC9"), "coffee");
    ASSERT_EQ(root->Commit(), S_OK);
    std::unique_ptr<Stream> stream;
    // Empty, one character over the 31 limit, each forbidden character, and an embedded zero byte;
    // the zero needs the three-argument constructor, or the string would stop before it.
    for (const std::string& bad : {std::string(), std::string(32, 'x'), std::string("a/b"), std::string("a\\b"),
                                   std::string("a!b"), std::string("a:b"), std::string("a\0b", 3)})
      EXPECT_EQ(root->CreateStream(bad, kDirectWrite, &stream), kStgEInvalidName) << bad;
    // 31 characters is the longest name accepted.
    EXPECT_EQ(root->CreateStream(std::string(31, 'x'), kDirectWrite, &stream), S_OK);
  }
  auto root = Open();
  EXPECT_EQ(Names(*root), std::vector<std::string>{"Caf\xE9"});
  EXPECT_EQ(GetStream(*root, "caf\xE9"), "coffee");
}

TEST_F(StorageTest, SeekReadWriteAndSetSize) {
  auto root = Create();
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(root->CreateStream("s", kDirectWrite, &stream), S_OK);
  ASSERT_EQ(stream->Write("0123456789", 10, nullptr), S_OK);
  uint64_t position = 0;
  // Ten bytes written, so 3 before the end is position 7.
  ASSERT_EQ(stream->Seek(-3, SeekOrigin::kEnd, &position), S_OK);
  EXPECT_EQ(position, 7u);
  char buffer[16];
  uint32_t read = 0;
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "789");
  // From 10, moving by -11 would reach -1, which is refused.
  EXPECT_EQ(stream->Seek(-11, SeekOrigin::kCurrent, &position), kStgEInvalidFunction);
  // The failed seek left the pointer at 10, where the read had moved it.
  ASSERT_EQ(stream->Seek(0, SeekOrigin::kCurrent, &position), S_OK);
  EXPECT_EQ(position, 10u);

  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(stream->Seek(20, SeekOrigin::kSet, nullptr), S_OK);
  ASSERT_EQ(stream->Write("x", 1, nullptr), S_OK);
  StatStg stat;
  ASSERT_EQ(stream->Stat(&stat), S_OK);
  // Position 20 plus one byte written gives 21.
  EXPECT_EQ(stat.size, 21u);
  EXPECT_EQ(stat.name, "s");
  ASSERT_EQ(stream->Seek(0, SeekOrigin::kSet, nullptr), S_OK);
  EXPECT_EQ(testing::ReadRest(*stream), std::string("0123456789") + std::string(10, '\0') + "x");

  // SetSize leaves the pointer where it is, past the end if need be.
  ASSERT_EQ(stream->Seek(15, SeekOrigin::kSet, nullptr), S_OK);
  // The pointer at 15 stays past the new end of 4, so the next read returns 0 bytes with S_OK.
  ASSERT_EQ(stream->SetSize(4), S_OK);
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0u);
  // Growing back to 6 yields zeros at bytes 4 and 5, not the "45" that was cut off.
  ASSERT_EQ(stream->SetSize(6), S_OK);
  ASSERT_EQ(stream->Seek(0, SeekOrigin::kSet, nullptr), S_OK);
  EXPECT_EQ(testing::ReadRest(*stream), std::string("0123\0\0", 6));
  // 1 << 32 is one byte over the 0xFFFFFFFF limit.
  EXPECT_EQ(stream->SetSize(uint64_t{1} << 32), kStgEMediumFull);
  // Seeking to 0xFFFFFFFF is allowed, but one byte written there would make the size 0x100000000.
  ASSERT_EQ(stream->Seek(0xFFFFFFFF, SeekOrigin::kSet, nullptr), S_OK);
  EXPECT_EQ(stream->Write("x", 1, nullptr), kStgEMediumFull);
}

TEST_F(StorageTest, ExistingElementsAreReplacedOnlyOnRequest) {
  auto root = Create();
  ASSERT_EQ(PutStream(*root, "s", "old"), S_OK);
  std::unique_ptr<Stream> stream;
  std::unique_ptr<Storage> storage;
  // "S" clashes with "s" because names ignore case; a storage cannot take a stream's name either.
  EXPECT_EQ(root->CreateStream("S", kDirectWrite, &stream), kStgEFileAlreadyExists);
  EXPECT_EQ(root->CreateStorage("s", kDirectWrite, &storage), kStgEFileAlreadyExists);
  EXPECT_EQ(GetStream(*root, "s"), "old");
  // Opening names the type too: a stream is not found as a storage.
  EXPECT_EQ(root->OpenStorage("s", kReadOnly, &storage), kStgEFileNotFound);
  EXPECT_EQ(root->OpenStream("missing", kReadOnly, &stream), kStgEFileNotFound);

  // With kStgmCreate the old stream is replaced by an empty one.
  ASSERT_EQ(root->CreateStream("s", kDirectWrite | kStgmCreate, &stream), S_OK);
  StatStg stat;
  ASSERT_EQ(stream->Stat(&stat), S_OK);
  EXPECT_EQ(stat.size, 0u);
  // Released first, because an open stream blocks replacing its element.
  stream.reset();
  ASSERT_EQ(root->CreateStorage("s", kDirectWrite | kStgmCreate, &storage), S_OK);
  EXPECT_EQ(root->OpenStream("s", kReadOnly, &stream), kStgEFileNotFound);
}

TEST_F(StorageTest, OpenElementsAreExclusive) {
  auto root = Create();
  ASSERT_EQ(PutStream(*root, "s", "data"), S_OK);
  std::unique_ptr<Stream> held, again;
  std::unique_ptr<Storage> box, box_again;
  ASSERT_EQ(root->OpenStream("s", kDirectWrite, &held), S_OK);
  ASSERT_EQ(root->CreateStorage("box", kDirectWrite, &box), S_OK);
  // "S" names the same element as the open "s", so it is refused too.
  EXPECT_EQ(root->OpenStream("S", kReadOnly, &again), kStgEAccessDenied);
  EXPECT_EQ(root->CreateStream("s", kDirectWrite | kStgmCreate, &again), kStgEAccessDenied);
  EXPECT_EQ(root->DestroyElement("s"), kStgEAccessDenied);
  EXPECT_EQ(root->RenameElement("s", "t"), kStgEAccessDenied);
  EXPECT_EQ(root->OpenStorage("box", kReadOnly, &box_again), kStgEAccessDenied);
  EXPECT_EQ(root->DestroyElement("box"), kStgEAccessDenied);
  held.reset();
  box.reset();
  // Once both handles are released, the elements open again.
  EXPECT_EQ(root->OpenStream("s", kReadOnly, &again), S_OK);
  EXPECT_EQ(root->OpenStorage("box", kReadOnly, &box_again), S_OK);
}

TEST_F(StorageTest, HandlesOutliveTheirStorageButNotTheirElement) {
  auto root = Create();
  std::unique_ptr<Storage> box;
  std::unique_ptr<Stream> kept, doomed;
  ASSERT_EQ(root->CreateStorage("box", kDirectWrite, &box), S_OK);
  ASSERT_EQ(box->CreateStream("kept", kDirectWrite, &kept), S_OK);
  // Releasing the storage does not end the stream handle opened inside it: the late write lands in
  // the element and is seen on reopening.
  box.reset();
  ASSERT_EQ(kept->Write("late", 4, nullptr), S_OK);
  kept.reset();
  ASSERT_EQ(root->OpenStorage("box", kDirectWrite, &box), S_OK);
  EXPECT_EQ(GetStream(*box, "kept"), "late");

  ASSERT_EQ(PutStream(*box, "doomed", "x"), S_OK);
  ASSERT_EQ(box->OpenStream("doomed", kDirectWrite, &doomed), S_OK);
  // Box is released so it can be destroyed; the stream "doomed" stays open inside it, and
  // destroying box still succeeds, after which that handle answers kStgEReverted to every call.
  box.reset();
  ASSERT_EQ(root->DestroyElement("box"), S_OK);
  char c;
  uint32_t n;
  StatStg stat;
  EXPECT_EQ(doomed->Read(&c, 1, &n), kStgEReverted);
  EXPECT_EQ(doomed->Write("y", 1, &n), kStgEReverted);
  EXPECT_EQ(doomed->Stat(&stat), kStgEReverted);
}

TEST_F(StorageTest, ReadOnlyRootRefusesChanges) {
  {
    auto root = Create();
    ASSERT_EQ(PutStream(*root, "s", "data"), S_OK);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  auto root = Open(kReadOnly);
  std::unique_ptr<Stream> stream;
  std::unique_ptr<Storage> storage;
  EXPECT_EQ(root->CreateStream("t", kDirectWrite, &stream), kStgEAccessDenied);
  EXPECT_EQ(root->CreateStorage("t", kDirectWrite, &storage), kStgEAccessDenied);
  EXPECT_EQ(root->OpenStream("s", kDirectWrite, &stream), kStgEAccessDenied);
  EXPECT_EQ(root->DestroyElement("s"), kStgEAccessDenied);
  EXPECT_EQ(root->RenameElement("s", "t"), kStgEAccessDenied);
  ASSERT_EQ(root->OpenStream("s", kReadOnly, &stream), S_OK);
  EXPECT_EQ(stream->Write("x", 1, nullptr), kStgEAccessDenied);
  EXPECT_EQ(stream->SetSize(0), kStgEAccessDenied);
  // A read-only root has nothing to commit, so Commit answers S_OK and leaves the open stream
  // readable.
  EXPECT_EQ(root->Commit(), S_OK);
  EXPECT_EQ(testing::ReadRest(*stream), "data");
}

TEST_F(StorageTest, OneWriterOrManyReadersAcrossProcesses) {
  // Makes the file and releases the root at once, so no lock is held when the test begins.
  Create().reset();
  std::unique_ptr<Storage> writer, other, reader, reader2;
  ASSERT_EQ(Storage::OpenFile(Path(), kTransactedWrite, &writer), S_OK);
  // The exclusive lock refuses a second writer, a reader and even a create, within this same
  // process.
  EXPECT_EQ(Storage::OpenFile(Path(), kTransactedWrite, &other), kStgELockViolation);
  EXPECT_EQ(Storage::OpenFile(Path(), kReadOnly, &other), kStgELockViolation);
  EXPECT_EQ(Storage::CreateFile(Path(), kTransactedWrite | kStgmCreate, &other), kStgELockViolation);
  // The child uses _exit, skipping static destructors and atexit handlers it shares with the
  // parent; exit status 0 means it saw kStgELockViolation as expected.
  pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<Storage> root;
    _exit(Storage::OpenFile(Path(), kReadOnly, &root) == kStgELockViolation ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  writer.reset();

  // Two shared locks coexist, but a writer is refused while readers hold them.
  ASSERT_EQ(Storage::OpenFile(Path(), kReadOnly, &reader), S_OK);
  EXPECT_EQ(Storage::OpenFile(Path(), kReadOnly, &reader2), S_OK);
  EXPECT_EQ(Storage::OpenFile(Path(), kTransactedWrite, &other), kStgELockViolation);
}

TEST_F(StorageTest, CreatingAndOpeningFiles) {
  std::unique_ptr<Storage> root;
  EXPECT_EQ(Storage::OpenFile(Path(), kReadOnly, &root), kStgEFileNotFound);
  // A failed open must not create the ".lock" side file.
  EXPECT_NE(access((Path() + ".lock").c_str(), F_OK), 0) << "a failed open leaves nothing behind";
  EXPECT_EQ(Storage::CreateFile(Path("missing/db.ql"), kTransactedWrite, &root), kStgEPathNotFound);

  // Without kStgmCreate, creating succeeds only while no file exists.
  ASSERT_EQ(Storage::CreateFile(Path(), kTransactedWrite, &root), S_OK);
  ASSERT_EQ(PutStream(*root, "s", "kept"), S_OK);
  ASSERT_EQ(root->Commit(), S_OK);
  root.reset();
  EXPECT_EQ(Storage::CreateFile(Path(), kTransactedWrite, &root), kStgEFileAlreadyExists);
  ASSERT_EQ(Storage::OpenFile(Path(), kReadOnly, &root), S_OK);
  EXPECT_EQ(GetStream(*root, "s"), "kept");
  root.reset();
  // A transacted new file exists, empty, before any commit.
  ASSERT_EQ(Storage::CreateFile(Path(), kTransactedWrite | kStgmCreate, &root), S_OK);
  ASSERT_EQ(PutStream(*root, "t", "uncommitted"), S_OK);
  // Released without commit, so "t" is dropped and the file stays as it was made.
  root.reset();
  ASSERT_EQ(Storage::OpenFile(Path(), kReadOnly, &root), S_OK);
  EXPECT_TRUE(Names(*root).empty());
  root.reset();

  // Text long enough to be read as a header, so the failure comes from checking the header, not
  // from the file's length.
  testing::WriteFileBytes(Path("text.ql"), "just some text, long enough to be a header if it were one");
  EXPECT_EQ(Storage::OpenFile(Path("text.ql"), kReadOnly, &root), kStgEInvalidHeader);
}

TEST_F(StorageTest, CommitKeepsPermissionBitsAndLeavesNoTemporaryFile) {
  auto root = Create();
  // Create left the file at 0600; the commit writes a ".new" and renames it over the file, so 0640
  // survives only if the bits are carried over.
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  ASSERT_EQ(PutStream(*root, "s", "x"), S_OK);
  ASSERT_EQ(root->Commit(), S_OK);
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(access((Path() + ".new").c_str(), F_OK), 0);
}

// A compound file may hold secrets: it is its owner's alone from its first
// byte, whatever the umask, and so is every ".new" a commit writes.
TEST_F(StorageTest, NewFileIsTheOwnersAloneAndPlantedLinksAreNotFollowed) {
  // A zero umask makes 0600 come from the code itself; the old umask is restored at once.
  mode_t old_umask = umask(0);
  auto root = Create();
  umask(old_umask);
  for (const std::string& path : {Path(), Path() + ".lock"}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
  }

  // A link planted as ".new", to a file that exists or to one that does not,
  // is replaced, not written through.
  const std::string target = Path("precious"), missing = Path("not-there");
  testing::WriteFileBytes(target, "keep me");
  for (const std::string& to : {target, missing}) {
    // The planted link must be gone before the next round, because symlink fails on an existing
    // path; each commit replaces it.
    ASSERT_EQ(symlink(to.c_str(), (Path() + ".new").c_str()), 0);
    ASSERT_EQ(PutStream(*root, "s", to), S_OK);
    ASSERT_EQ(root->Commit(), S_OK);
    EXPECT_NE(access((Path() + ".new").c_str(), F_OK), 0);
  }
  EXPECT_EQ(testing::ReadFileBytes(target), "keep me");
  // Neither the existing target is overwritten nor the missing one created.
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
  root.reset();
  // The last round stored the string `missing`, so reopening shows the commit went to the real
  // file.
  EXPECT_EQ(GetStream(*Open(), "s"), missing);

  // A link as the file itself or as its lock file is refused.
  ASSERT_EQ(rename(Path().c_str(), Path("real.ql").c_str()), 0);
  // The file is now a link to its moved contents, and opening it is refused.
  ASSERT_EQ(symlink(Path("real.ql").c_str(), Path().c_str()), 0);
  EXPECT_EQ(Storage::OpenFile(Path(), kReadOnly, &root), kStgEAccessDenied);
  // A link as the lock of a file not yet made is refused too, and its target keeps its bytes.
  ASSERT_EQ(symlink(target.c_str(), Path("other.ql.lock").c_str()), 0);
  EXPECT_EQ(Storage::CreateFile(Path("other.ql"), kTransactedWrite | kStgmCreate, &root), kStgEAccessDenied);
  EXPECT_EQ(testing::ReadFileBytes(target), "keep me");
}

// Without kStgmTransacted, changes reach the file when a handle is released.
TEST_F(StorageTest, DirectRootWritesWhenHandlesAreReleased) {
  auto root = Create(kDirectWrite);
  std::string data = Pattern(5000, 9);
  std::unique_ptr<Stream> stream;
  ASSERT_EQ(root->CreateStream("s", kDirectWrite, &stream), S_OK);
  ASSERT_EQ(stream->Write(data.data(), static_cast<uint32_t>(data.size()), nullptr), S_OK);
  // While the stream handle is still open, its 5000 bytes are not yet in the file.
  EXPECT_EQ(testing::ReadFileBytes(Path()).find(data), std::string::npos);
  stream.reset();
  EXPECT_NE(testing::ReadFileBytes(Path()).find(data), std::string::npos);
  // Destroying the stream and releasing the root write again, so the reopened file lists nothing.
  ASSERT_EQ(root->DestroyElement("s"), S_OK);
  root.reset();
  root = Open();
  EXPECT_TRUE(Names(*root).empty());
}

}  // namespace
}  // namespace platform
