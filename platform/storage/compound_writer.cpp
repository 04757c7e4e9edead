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

}  // namespace

// Sectors in file order: FAT, DIFAT, directory, mini FAT, mini stream, then
// the large streams one after another, each in one run.
std::vector<uint8_t> SerializeCompoundFile(const Element& root) {
  Directory directory(root);
  std::vector<DirEntry>& entries = directory.entries();
  uint64_t mini_sectors = 0, stream_sectors = 0;
  for (const DirEntry& entry : entries) {
    if (entry.element->type != StgType::kStream) continue;
    uint64_t size = entry.element->data.size();
    (size >= kMiniStreamCutoffValue ? stream_sectors : mini_sectors) +=
        CeilDiv(size, size >= kMiniStreamCutoffValue ? kSectorSize : kMiniSectorSize);
  }
  uint64_t directory_sectors = CeilDiv(entries.size(), kEntriesPerSector);
  uint64_t mini_fat_sectors = CeilDiv(mini_sectors, kIdsPerSector);
  uint64_t mini_stream_sectors = CeilDiv(mini_sectors * kMiniSectorSize, kSectorSize);
  uint64_t others = directory_sectors + mini_fat_sectors + mini_stream_sectors + stream_sectors;
  // The FAT covers its own sectors and the DIFAT's, so grow both until they fit.
  uint64_t fat_sectors = 0, difat_sectors = 0;
  for (;;) {
    uint64_t fat = CeilDiv(others + fat_sectors + difat_sectors, kIdsPerSector);
    uint64_t difat = fat > kHeaderDifatEntries ? CeilDiv(fat - kHeaderDifatEntries, kIdsPerSector - 1) : 0;
    if (fat == fat_sectors && difat == difat_sectors) break;
    fat_sectors = fat;
    difat_sectors = difat;
  }
  uint64_t total = others + fat_sectors + difat_sectors;

  std::vector<uint8_t> file((total + 1) * kSectorSize);
  std::span<uint8_t> bytes(file);
  auto sector = [&](uint64_t n) { return bytes.subspan((n + 1) * kSectorSize, kSectorSize); };
  std::vector<uint32_t> fat(fat_sectors * kIdsPerSector, kFreeSector);
  uint32_t next = 0;
  auto take = [&](uint64_t count) {
    uint32_t first = next;
    next += static_cast<uint32_t>(count);
    return first;
  };
  uint32_t first_fat = take(fat_sectors);
  for (uint32_t i = 0; i < fat_sectors; ++i) fat[first_fat + i] = kFatSector;
  uint32_t first_difat = take(difat_sectors);
  for (uint32_t i = 0; i < difat_sectors; ++i) fat[first_difat + i] = kDifatSector;
  uint32_t first_directory = take(directory_sectors);
  LinkRun(fat, first_directory, directory_sectors);
  uint32_t first_mini_fat = LinkRun(fat, take(mini_fat_sectors), mini_fat_sectors);
  uint32_t first_mini_stream = take(mini_stream_sectors);
  entries[0].start = LinkRun(fat, first_mini_stream, mini_stream_sectors);
  entries[0].size = mini_sectors * kMiniSectorSize;

  std::vector<uint32_t> mini_fat(mini_fat_sectors * kIdsPerSector, kFreeSector);
  uint32_t next_mini = 0;
  for (DirEntry& entry : entries) {
    if (entry.element->type != StgType::kStream) continue;
    const StreamBytes& data = entry.element->data;
    entry.size = data.size();
    uint64_t offset;
    if (data.size() >= kMiniStreamCutoffValue) {
      uint64_t count = CeilDiv(data.size(), kSectorSize);
      entry.start = LinkRun(fat, take(count), count);
      offset = (uint64_t{entry.start} + 1) * kSectorSize;
    } else {
      uint64_t count = CeilDiv(data.size(), kMiniSectorSize);
      entry.start = LinkRun(mini_fat, next_mini, count);
      offset = (uint64_t{first_mini_stream} + 1) * kSectorSize + uint64_t{next_mini} * kMiniSectorSize;
      next_mini += static_cast<uint32_t>(count);
    }
    data.CopyTo(file.data() + offset);
  }

  std::memcpy(file.data(), kSignature, sizeof kSignature);
  PutFixed16(bytes, kMinorVersion, kMinorVersionValue);
  PutFixed16(bytes, kMajorVersion, 3);
  PutFixed16(bytes, kByteOrder, kByteOrderValue);
  PutFixed16(bytes, kSectorShift, kVersion3SectorShift);
  PutFixed16(bytes, kMiniSectorShift, kMiniSectorShiftValue);
  PutFixed32(bytes, kFatSectorCount, static_cast<uint32_t>(fat_sectors));
  PutFixed32(bytes, kFirstDirectorySector, first_directory);
  PutFixed32(bytes, kMiniStreamCutoff, kMiniStreamCutoffValue);
  PutFixed32(bytes, kFirstMiniFatSector, first_mini_fat);
  PutFixed32(bytes, kMiniFatSectorCount, static_cast<uint32_t>(mini_fat_sectors));
  PutFixed32(bytes, kFirstDifatSector, difat_sectors > 0 ? first_difat : kEndOfChain);
  PutFixed32(bytes, kDifatSectorCount, static_cast<uint32_t>(difat_sectors));
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    PutFixed32(bytes, kHeaderDifat + 4 * i, i < fat_sectors ? first_fat + i : kFreeSector);
  // Each DIFAT sector lists the next FAT sectors and ends with the next
  // DIFAT sector's number.
  for (uint32_t d = 0; d < difat_sectors; ++d) {
    std::span<uint8_t> out = sector(first_difat + d);
    for (uint32_t j = 0; j < kIdsPerSector - 1; ++j) {
      uint64_t n = kHeaderDifatEntries + uint64_t{d} * (kIdsPerSector - 1) + j;
      PutFixed32(out, 4 * j, n < fat_sectors ? static_cast<uint32_t>(first_fat + n) : kFreeSector);
    }
    PutFixed32(out, 4 * (kIdsPerSector - 1), d + 1 < difat_sectors ? first_difat + d + 1 : kEndOfChain);
  }
  PutTable(bytes.subspan((uint64_t{first_fat} + 1) * kSectorSize, fat.size() * 4), fat);
  if (!mini_fat.empty())
    PutTable(bytes.subspan((uint64_t{first_mini_fat} + 1) * kSectorSize, mini_fat.size() * 4), mini_fat);
  for (uint64_t i = 0; i < directory_sectors * kEntriesPerSector; ++i) {
    std::span<uint8_t> out = bytes.subspan((uint64_t{first_directory} + 1) * kSectorSize + i * kEntrySize, kEntrySize);
    PutEntry(out, i < entries.size() ? &entries[i] : nullptr);
  }
  return file;
}

}  // namespace platform
