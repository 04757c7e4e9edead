// Hostile files: a valid file damaged in one place at a time must give an
// error, never a crash, a hang or a huge allocation (the sanitizer build
// watches for those).
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "platform/coding.h"
#include "platform/storage/compound_file.h"
#include "platform/storage/storage_test_support.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using testing::kDirectWrite;
using testing::kReadOnly;
using testing::kTransactedWrite;

// Field access on a file image, and where its parts lie.
struct Image {
  // The whole file image; each damage alters it in place on its own copy.
  std::string bytes;

  std::span<uint8_t> span() { return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}; }
  uint32_t Get(size_t offset) { return GetFixed32(span(), offset); }
  void Set(size_t offset, uint32_t value) { PutFixed32(span(), offset, value); }
  void Set16(size_t offset, uint16_t value) { PutFixed16(span(), offset, value); }
  // Assumes 512-byte sectors, as the writer's version 3 files use; Sector(0) is 512, just past the
  // header.
  static size_t Sector(uint32_t n) { return (size_t{n} + 1) * 512; }
  // The FAT entry of sector n, in the first FAT sector.
  size_t Fat(uint32_t n) { return Sector(Get(76)) + 4 * n; }
  // The directory entry named `name` (ASCII), among the first 16: our writer
  // stores the directory in one run of sectors.
  size_t Entry(const std::string& name) {
    // 16 entries are four 512-byte sectors. The size test keeps the scan inside a truncated image.
    for (size_t at = Sector(Get(48)); at < Sector(Get(48)) + 16 * 128 && at + 128 <= bytes.size(); at += 128) {
      std::string stored;
      // Takes only the low byte of each UTF-16 unit, enough for the ASCII names used here.
      for (size_t i = 0; i < name.size(); ++i) stored += static_cast<char>(bytes[at + 2 * i]);
      // The length field must be 2 * (characters + 1), e.g. 8 for "big", so a longer name with the
      // same prefix does not match.
      if (stored == name && GetFixed16(span(), at + 64) == 2 * (name.size() + 1)) return at;
    }
    // Marks the test failed but goes on; the caller then works with offset 0.
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  // The entry's index within the directory, e.g. offset Sector(dir) + 256 gives 2.
  uint32_t Id(const std::string& name) { return static_cast<uint32_t>((Entry(name) - Sector(Get(48))) / 128); }
};

// Offsets within a directory entry: left, right, child, start sector and stream size.
constexpr size_t kLeft = 68, kRight = 72, kChild = 76, kStart = 116, kSize = 120;

// `needs_difat` picks the file whose FAT needs DIFAT sectors; `expected` is the error the
// open-and-read must return.
struct Damage {
  const char* what;
  bool needs_difat;
  std::function<void(Image&)> apply;
  HRESULT expected = kStgEDocFileCorrupt;
};

const std::vector<Damage>& Damages() {
  // Each damage breaks one thing. The 8192-byte "big" takes a 16-sector chain, so a size of 8704
  // needs 17 sectors and 7680 needs 15, and both fail the exact chain-length test. A size of
  // 0xFFFFFFF0 is rejected before any walk. A 512-byte file leaves zero sectors for the FAT.
  // Setting the root's size to 64 leaves a single mini sector, too few for the small streams.
  static const std::vector<Damage> damages = {
      {"empty file", false, [](Image& f) { f.bytes.clear(); }, kStgEInvalidHeader},
      {"signature only", false, [](Image& f) { f.bytes.resize(8); }},
      {"header cut short", false, [](Image& f) { f.bytes.resize(300); }},
      {"header only", false, [](Image& f) { f.bytes.resize(512); }},
      {"half the file", false, [](Image& f) { f.bytes.resize(f.bytes.size() / 2); }},
      {"last sector missing", false, [](Image& f) { f.bytes.resize(f.bytes.size() - 512); }},
      {"bad signature", false, [](Image& f) { f.bytes[3] = 'x'; }, kStgEInvalidHeader},
      {"bad sector shift", false, [](Image& f) { f.Set16(30, 10); }},
      {"version 3 with 4096-byte sectors", false, [](Image& f) { f.Set16(30, 12); }},
      {"bad byte order", false, [](Image& f) { f.Set16(28, 0xFEFF); }},
      {"FAT larger than the file", false, [](Image& f) { f.Set(44, 0x10000000); }},
      {"FAT sector outside the file", false, [](Image& f) { f.Set(76, 0x00FFFFFF); }},
      {"loop in a stream's chain", false, [](Image& f) { f.Set(f.Fat(f.Get(f.Entry("big") + kStart) + 1), f.Get(f.Entry("big") + kStart)); }},
      {"loop in the directory chain", false, [](Image& f) { f.Set(f.Fat(f.Get(48)), f.Get(48)); }},
      {"chain entry past the end", false, [](Image& f) { f.Set(f.Fat(f.Get(f.Entry("big") + kStart)), 0x00100000); }},
      {"chain shorter than the size", false, [](Image& f) { f.Set(f.Fat(f.Get(f.Entry("big") + kStart)), 0xFFFFFFFE); }},
      {"size longer than the chain", false, [](Image& f) { f.Set(f.Entry("big") + kSize, 8192 + 512); }},
      {"size shorter than the chain", false, [](Image& f) { f.Set(f.Entry("big") + kSize, 8192 - 512); }},
      {"huge stream size", false, [](Image& f) { f.Set(f.Entry("big") + kSize, 0xFFFFFFF0); }},
      {"two streams on one chain", false, [](Image& f) {
         // With big's size, "small" is read from regular sectors along big's chain; whichever
         // stream is walked second finds those sectors used.
         f.Set(f.Entry("small") + kStart, f.Get(f.Entry("big") + kStart));
         f.Set(f.Entry("small") + kSize, 8192);
       }},
      {"two streams on one mini chain", false, [](Image& f) {
         // Size 1 needs one mini sector, the one "tiny" already claims, so the second walk fails.
         f.Set(f.Entry("small") + kStart, f.Get(f.Entry("tiny") + kStart));
         f.Set(f.Entry("small") + kSize, 1);
       }},
      {"mini chain outside the mini stream", false, [](Image& f) { f.Set(f.Entry("small") + kStart, 1000); }},
      {"mini stream cut short", false, [](Image& f) { f.Set(f.Sector(f.Get(48)) + kSize, 64); }},
      {"child index out of range", false, [](Image& f) { f.Set(f.Sector(f.Get(48)) + kChild, 1000); }},
      {"storage holding the root", false, [](Image& f) { f.Set(f.Entry("sub") + kChild, 0); }},
      {"storage holding itself", false, [](Image& f) { f.Set(f.Entry("sub") + kChild, f.Id("sub")); }},
      {"entry reached twice", false, [](Image& f) { f.Set(f.Entry("small") + kRight, f.Id("big")); }},
      {"sibling cycle", false, [](Image& f) { f.Set(f.Entry("big") + kLeft, f.Id("sub")); }},
      {"stream with children", false, [](Image& f) { f.Set(f.Entry("big") + kChild, f.Id("small")); }},
      {"unknown entry type", false, [](Image& f) { f.bytes[f.Entry("big") + 66] = 3; }},
      {"root entry of another type", false, [](Image& f) { f.bytes[f.Sector(f.Get(48)) + 66] = 1; }},
      {"odd name length", false, [](Image& f) { f.Set16(f.Entry("big") + 64, 7); }},
      {"empty name", false, [](Image& f) { f.Set16(f.Entry("big") + 64, 2); }},
      {"name too long", false, [](Image& f) { f.Set16(f.Entry("big") + 64, 66); }},
      {"two siblings of one name", false, [](Image& f) {
         // Only the low bytes change and the length stays 8. The expected error shows the reader's
         // name comparison treats "BIG" as a duplicate of "big".
         size_t sub = f.Entry("sub");  // renamed "BIG"
         f.bytes[sub] = 'B', f.bytes[sub + 2] = 'I', f.bytes[sub + 4] = 'G';
       }},
      {"DIFAT sector outside the file", true, [](Image& f) { f.Set(68, 0x00FFFFFF); }},
      {"DIFAT loop", true, [](Image& f) {
         // The file's FAT sectors (at least 110) already fill the header's 109 slots and spill
         // into one DIFAT sector, which holds 127 more; adding 127 needs a second DIFAT sector.
         f.Set(44, f.Get(44) + 127);  // one more DIFAT sector is needed
         // Offset 508 is the last slot, the link to the next DIFAT sector; pointing it at itself
         // makes the chain revisit a sector.
         f.Set(f.Sector(f.Get(68)) + 508, f.Get(68));
       }},
  };
  return damages;
}

class StorageCorruptFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = new testing::ScopedMachine;
    // Holds a 8192-byte stream, a storage "sub" with a 100-byte stream, and a 1-byte "tiny", so
    // both regular and mini chains exist.
    plain_ = Build("plain.ql", 0);
    // More than 109 FAT sectors: the header cannot list them all.
    difat_ = Build("difat.ql", 7200000);
  }
  static void TearDownTestSuite() { delete machine_; }

  // A 7200000-byte stream takes CeilDiv(7200000, 512) = 14063 sectors, which needs at least 110
  // FAT sectors of 128 entries.
  static std::string Build(const std::string& name, size_t huge) {
    std::string path = machine_->root() + "/" + name;
    std::unique_ptr<Storage> root, sub;
    EXPECT_EQ(Storage::CreateFile(path, kTransactedWrite, &root), S_OK);
    EXPECT_EQ(testing::PutStream(*root, "big", testing::Pattern(8192, 1)), S_OK);
    EXPECT_EQ(root->CreateStorage("sub", kDirectWrite, &sub), S_OK);
    EXPECT_EQ(testing::PutStream(*sub, "small", testing::Pattern(100, 2)), S_OK);
    EXPECT_EQ(testing::PutStream(*root, "tiny", "t"), S_OK);
    if (huge) {
      EXPECT_EQ(testing::PutStream(*root, "huge", testing::Pattern(huge, 3)), S_OK);
    }
    // The child storage is released before the root commits.
    sub.reset();
    EXPECT_EQ(root->Commit(), S_OK);
    return testing::ReadFileBytes(path);
  }

  // Writes the image to disk, opens it read-only and flattens the whole tree. It returns the open
  // error, or else the result of flattening.
  static HRESULT OpenAndReadAll(const std::string& bytes) {
    std::string path = machine_->root() + "/damaged.ql";
    testing::WriteFileBytes(path, bytes);
    std::unique_ptr<Storage> root;
    HRESULT hr = Storage::OpenFile(path, kReadOnly, &root);
    std::map<std::string, std::string> tree;
    return FAILED(hr) ? hr : testing::Flatten(*root, &tree);
  }

  static testing::ScopedMachine* machine_;
  static std::string plain_, difat_;
};

// Static members shared by every test in the suite, set in SetUpTestSuite.
testing::ScopedMachine* StorageCorruptFileTest::machine_;
std::string StorageCorruptFileTest::plain_, StorageCorruptFileTest::difat_;

TEST_F(StorageCorruptFileTest, EachDamageIsAnError) {
  // Both undamaged files must read cleanly, so each later error comes from its damage alone.
  ASSERT_EQ(OpenAndReadAll(plain_), S_OK);
  ASSERT_EQ(OpenAndReadAll(difat_), S_OK);
  for (const Damage& damage : Damages()) {
    // A fresh copy per damage, so damages never stack.
    Image image{damage.needs_difat ? difat_ : plain_};
    damage.apply(image);
    EXPECT_EQ(OpenAndReadAll(image.bytes), damage.expected) << damage.what;
  }
}

}  // namespace
}  // namespace platform
