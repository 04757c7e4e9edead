#include "platform/storage/compound_writer.h"

#include <bit>
#include <cstring>
#include <span>

#include "platform/coding.h"
#include "platform/storage/compound_format.h"

namespace platform {
namespace {

using namespace compound_format;

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kEntriesPerSector = kSectorSize / kEntrySize;

uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

struct DirEntry {
  const Element* element;
  uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
  uint8_t color = kBlack;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// The directory in storing order: the root, then each storage's children
// together, each group linked as a tree of its own.
class Directory {
 public:
  explicit Directory(const Element& root) {
    entries_.push_back({&root});
    AddChildren(0);
  }
  std::vector<DirEntry>& entries() { return entries_; }

 private:
  void AddChildren(uint32_t parent) {
    std::vector<const Element*> sorted = SortedChildren(*entries_[parent].element);
    uint32_t first = static_cast<uint32_t>(entries_.size());
    for (const Element* child : sorted) entries_.push_back({child});
    uint32_t end = static_cast<uint32_t>(entries_.size());
    entries_[parent].child = Balance(first, end, 1, std::bit_width(sorted.size()));
    for (uint32_t i = first; i < end; ++i)
      if (entries_[i].element->type == StgType::kStorage) AddChildren(i);
  }

  // A tree split at the middle fills every level but the last; colouring
  // that last level red (below a black root) gives every path from the root
  // the same number of black entries, as a red-black tree needs.
  uint32_t Balance(uint32_t begin, uint32_t end, int depth, int height) {
    if (begin == end) return kNoEntry;
    uint32_t middle = begin + (end - begin) / 2;
    DirEntry& entry = entries_[middle];
    entry.left = Balance(begin, middle, depth + 1, height);
    entry.right = Balance(middle + 1, end, depth + 1, height);
    entry.color = depth == height && height > 1 ? kRed : kBlack;
    return middle;
  }

  std::vector<DirEntry> entries_;
};

// Links `count` sectors from `first` into one chain; its start.
uint32_t LinkRun(std::vector<uint32_t>& table, uint32_t first, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i)
    table[first + i] = i + 1 < count ? static_cast<uint32_t>(first + i + 1) : kEndOfChain;
  return count > 0 ? first : kEndOfChain;
}

void PutTable(std::span<uint8_t> out, const std::vector<uint32_t>& table) {
  for (size_t i = 0; i < table.size(); ++i) PutFixed32(out, 4 * i, table[i]);
}

void PutEntry(std::span<uint8_t> out, const DirEntry* entry) {
  PutFixed32(out, kEntryLeft, entry ? entry->left : kNoEntry);
  PutFixed32(out, kEntryRight, entry ? entry->right : kNoEntry);
  PutFixed32(out, kEntryChild, entry ? entry->child : kNoEntry);
  if (!entry) return;
  const std::u16string& name = entry->element->disk_name;
  for (size_t i = 0; i < name.size(); ++i) PutFixed16(out, kEntryName + 2 * i, name[i]);
  PutFixed16(out, kEntryNameBytes, static_cast<uint16_t>(2 * (name.size() + 1)));
  out[kEntryType] = static_cast<uint8_t>(entry->element->type);
  out[kEntryColor] = entry->color;
  PutFixed32(out, kEntryStartSector, entry->start);
  PutFixed64(out, kEntryStreamSize, entry->size);
}

// How many sectors each part of the file takes.
struct SectorCounts {
  uint64_t fat = 0, difat = 0, directory = 0, mini_fat = 0, mini_stream = 0;
  uint64_t streams = 0;       // the large streams' sectors
  uint64_t mini_sectors = 0;  // the small streams' mini sectors
  uint64_t total() const { return fat + difat + directory + mini_fat + mini_stream + streams; }
};

SectorCounts CountSectors(const std::vector<DirEntry>& entries) {
  SectorCounts n;
  for (const DirEntry& entry : entries) {
    if (entry.element->type != StgType::kStream) continue;
    uint64_t size = entry.element->data.size();
    (size >= kMiniStreamCutoffValue ? n.streams : n.mini_sectors) +=
        CeilDiv(size, size >= kMiniStreamCutoffValue ? kSectorSize : kMiniSectorSize);
  }
  n.directory = CeilDiv(entries.size(), kEntriesPerSector);
  n.mini_fat = CeilDiv(n.mini_sectors, kIdsPerSector);
  n.mini_stream = CeilDiv(n.mini_sectors * kMiniSectorSize, kSectorSize);
  const uint64_t others = n.total();
  // The FAT covers its own sectors and the DIFAT's, so grow both until they fit.
  for (;;) {
    uint64_t fat = CeilDiv(others + n.fat + n.difat, kIdsPerSector);
    uint64_t difat = fat > kHeaderDifatEntries ? CeilDiv(fat - kHeaderDifatEntries, kIdsPerSector - 1) : 0;
    if (fat == n.fat && difat == n.difat) break;
    n.fat = fat;
    n.difat = difat;
  }
  return n;
}

// One file image: the sectors given out in file order (FAT, DIFAT,
// directory, mini FAT, mini stream, then the large streams one after
// another, each in one run), the allocation tables, then the bytes.
class ImageWriter {
 public:
  explicit ImageWriter(std::vector<DirEntry>& entries)
      : entries_(entries),
        n_(CountSectors(entries)),
        file_((n_.total() + 1) * kSectorSize),
        fat_(n_.fat * kIdsPerSector, kFreeSector),
        mini_fat_(n_.mini_fat * kIdsPerSector, kFreeSector) {}

  std::vector<uint8_t> Write() {
    PlaceTablesAndDirectory();
    PlaceStreams();
    PutHeader();
    PutDifat();
    PutTable(Sectors(first_fat_, fat_.size() * 4), fat_);
    if (!mini_fat_.empty()) PutTable(Sectors(first_mini_fat_, mini_fat_.size() * 4), mini_fat_);
    PutDirectory();
    return std::move(file_);
  }

 private:
  // The next `count` sectors of the file; the first of them.
  uint32_t Take(uint64_t count) {
    uint32_t first = next_;
    next_ += static_cast<uint32_t>(count);
    return first;
  }
  // `size` bytes from sector n on (the header comes before sector 0).
  std::span<uint8_t> Sectors(uint64_t n, uint64_t size) {
    return std::span<uint8_t>(file_).subspan((n + 1) * kSectorSize, size);
  }

  void PlaceTablesAndDirectory() {
    first_fat_ = Take(n_.fat);
    for (uint32_t i = 0; i < n_.fat; ++i) fat_[first_fat_ + i] = kFatSector;
    first_difat_ = Take(n_.difat);
    for (uint32_t i = 0; i < n_.difat; ++i) fat_[first_difat_ + i] = kDifatSector;
    first_directory_ = Take(n_.directory);
    LinkRun(fat_, first_directory_, n_.directory);
    first_mini_fat_ = LinkRun(fat_, Take(n_.mini_fat), n_.mini_fat);
    first_mini_stream_ = Take(n_.mini_stream);
    // The root entry holds the mini stream.
    entries_[0].start = LinkRun(fat_, first_mini_stream_, n_.mini_stream);
    entries_[0].size = n_.mini_sectors * kMiniSectorSize;
  }

  // A large stream gets a run of sectors, a small one a run of mini sectors
  // in the mini stream; each stream's bytes are copied there.
  void PlaceStreams() {
    uint32_t next_mini = 0;
    for (DirEntry& entry : entries_) {
      if (entry.element->type != StgType::kStream) continue;
      const StreamBytes& data = entry.element->data;
      entry.size = data.size();
      uint64_t offset;
      if (data.size() >= kMiniStreamCutoffValue) {
        uint64_t count = CeilDiv(data.size(), kSectorSize);
        entry.start = LinkRun(fat_, Take(count), count);
        offset = (uint64_t{entry.start} + 1) * kSectorSize;
      } else {
        uint64_t count = CeilDiv(data.size(), kMiniSectorSize);
        entry.start = LinkRun(mini_fat_, next_mini, count);
        offset = (uint64_t{first_mini_stream_} + 1) * kSectorSize + uint64_t{next_mini} * kMiniSectorSize;
        next_mini += static_cast<uint32_t>(count);
      }
      data.CopyTo(file_.data() + offset);
    }
  }

  void PutHeader() {
    std::span<uint8_t> bytes(file_);
    std::memcpy(file_.data(), kSignature, sizeof kSignature);
    PutFixed16(bytes, kMinorVersion, kMinorVersionValue);
    PutFixed16(bytes, kMajorVersion, 3);
    PutFixed16(bytes, kByteOrder, kByteOrderValue);
    PutFixed16(bytes, kSectorShift, kVersion3SectorShift);
    PutFixed16(bytes, kMiniSectorShift, kMiniSectorShiftValue);
    PutFixed32(bytes, kFatSectorCount, static_cast<uint32_t>(n_.fat));
    PutFixed32(bytes, kFirstDirectorySector, first_directory_);
    PutFixed32(bytes, kMiniStreamCutoff, kMiniStreamCutoffValue);
    PutFixed32(bytes, kFirstMiniFatSector, first_mini_fat_);
    PutFixed32(bytes, kMiniFatSectorCount, static_cast<uint32_t>(n_.mini_fat));
    PutFixed32(bytes, kFirstDifatSector, n_.difat > 0 ? first_difat_ : kEndOfChain);
    PutFixed32(bytes, kDifatSectorCount, static_cast<uint32_t>(n_.difat));
    for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
      PutFixed32(bytes, kHeaderDifat + 4 * i, i < n_.fat ? first_fat_ + i : kFreeSector);
  }

  // Each DIFAT sector lists the next FAT sectors after the header's and ends
  // with the next DIFAT sector's number.
  void PutDifat() {
    for (uint32_t d = 0; d < n_.difat; ++d) {
      std::span<uint8_t> out = Sectors(first_difat_ + d, kSectorSize);
      for (uint32_t j = 0; j < kIdsPerSector - 1; ++j) {
        uint64_t n = kHeaderDifatEntries + uint64_t{d} * (kIdsPerSector - 1) + j;
        PutFixed32(out, 4 * j, n < n_.fat ? static_cast<uint32_t>(first_fat_ + n) : kFreeSector);
      }
      PutFixed32(out, 4 * (kIdsPerSector - 1), d + 1 < n_.difat ? first_difat_ + d + 1 : kEndOfChain);
    }
  }

  // The entries in storing order; the last sector's unused entries empty.
  void PutDirectory() {
    std::span<uint8_t> directory = Sectors(first_directory_, n_.directory * kSectorSize);
    for (uint64_t i = 0; i < n_.directory * kEntriesPerSector; ++i)
      PutEntry(directory.subspan(i * kEntrySize, kEntrySize), i < entries_.size() ? &entries_[i] : nullptr);
  }

  std::vector<DirEntry>& entries_;
  const SectorCounts n_;
  std::vector<uint8_t> file_;
  std::vector<uint32_t> fat_, mini_fat_;
  uint32_t next_ = 0;
  uint32_t first_fat_ = 0, first_difat_ = 0, first_directory_ = 0, first_mini_fat_ = 0, first_mini_stream_ = 0;
};

}  // namespace

std::vector<uint8_t> SerializeCompoundFile(const Element& root) {
  Directory directory(root);
  return ImageWriter(directory.entries()).Write();
}

}  // namespace platform
