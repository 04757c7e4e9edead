/*
 * Parses a compound file image in fixed stages, each needing the one before. The header fixes the
 * sector size. The FAT is assembled from the header's list and the DIFAT chain. The directory
 * chain is read whole. The root entry's mini stream and the mini FAT are loaded. Then the
 * directory tree is walked, and each stream's bytes are copied into its Element. One SectorSpace
 * type serves both regular sectors, which start one sector past the header, and mini sectors,
 * which start at offset 0 of the mini stream. Each space keeps one used-map across all its reads.
 */
#include "platform/storage/compound_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/coding.h"
#include "platform/storage/compound_format.h"
#include "platform/storage/element_name.h"

namespace platform {
namespace {

using namespace compound_format;

// Every structural fault returns this one code; only a wrong signature gives kStgEInvalidHeader.
constexpr HRESULT kCorrupt = kStgEDocFileCorrupt;

// Rounds up, e.g. CeilDiv(8192, 512) = 16 and CeilDiv(8193, 512) = 17; a zero size needs zero
// units.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Units (sectors or mini sectors) laid end to end in `bytes` from `base`,
// linked into chains by `table`. Each unit may belong to one chain only: that
// ends every loop, and keeps what is read, however many entries point at one
// chain, within the size of the file.
struct SectorSpace {
  // Entry i is the unit that follows unit i in its chain, or a marker such as kEndOfChain.
  std::vector<uint32_t> table;
  std::span<const uint8_t> bytes;
  // Byte offset of unit 0 within `bytes`.
  size_t base = 0;
  size_t unit = 0;
  // Is never cleared between walks, so the directory, the mini stream, the mini FAT and every
  // stream in one space compete for units, and a second claim fails.
  std::vector<bool> used;

  // Units that both start inside the bytes and have a table entry.
  uint64_t Units() const {
    // A partial last unit still counts: 512 + 8292 bytes with 512-byte units give CeilDiv(8292,
    // 512) = 17. Gather's bounds check then rejects reads that run past the end.
    uint64_t present = bytes.size() > base ? CeilDiv(bytes.size() - base, unit) : 0;
    return std::min<uint64_t>(present, table.size());
  }

  // Each step marks a unit that was not marked before, so a chain ends within Units() steps even
  // if it cycles. Markers such as kFreeSector are ordinary numbers here and fail the range test.
  HRESULT Walk(uint32_t start, std::vector<uint32_t>* chain) {
    uint64_t units = Units();
    // Units() stays the same once the space is set up, so this keeps the marks left by earlier
    // walks.
    used.resize(units);
    chain->clear();
    for (uint32_t s = start; s != kEndOfChain; s = table[s]) {
      if (s >= units || used[s]) return kCorrupt;
      used[s] = true;
      chain->push_back(s);
    }
    return S_OK;
  }

  // The first `size` bytes of the units of `chain`, which must be exactly as
  // many as that size needs.
  HRESULT Gather(const std::vector<uint32_t>& chain, uint64_t size, std::vector<uint8_t>* out) const {
    // A 100-byte stream in 64-byte mini sectors needs exactly 2 units; the second unit gives only
    // its first 36 bytes. Because the chain holds no more units than exist, `size` is bounded by
    // the file's size before the resize.
    if (chain.size() != CeilDiv(size, unit)) return kCorrupt;
    out->resize(size);
    for (size_t i = 0; i < chain.size(); ++i) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(unit, size - i * unit));
      uint64_t at = base + uint64_t{chain[i]} * unit;
      // Computed in 64 bits, so a large unit number cannot wrap; this catches the partial last
      // unit that Units() counts.
      if (at + n > bytes.size()) return kCorrupt;
      std::memcpy(out->data() + i * unit, bytes.data() + at, n);
    }
    return S_OK;
  }

  HRESULT ReadStream(uint32_t start, uint64_t size, std::vector<uint8_t>* out) {
    std::vector<uint32_t> chain;
    // Writers differ on the start sector of an empty stream; none is needed.
    if (size == 0) return Gather(chain, 0, out);
    // Rejects absurd sizes before any walk or allocation, e.g. 0xFFFFFFF0 bytes would need about
    // 8.4 million 512-byte sectors.
    if (CeilDiv(size, unit) > Units()) return kCorrupt;
    HRESULT hr = Walk(start, &chain);
    return FAILED(hr) ? hr : Gather(chain, size, out);
  }

  // Used for the directory and the mini FAT, whose length is that of their chain. A start of
  // kEndOfChain gives an empty result.
  HRESULT ReadWholeChain(uint32_t start, std::vector<uint8_t>* out) {
    std::vector<uint32_t> chain;
    HRESULT hr = Walk(start, &chain);
    return FAILED(hr) ? hr : Gather(chain, uint64_t{chain.size()} * unit, out);
  }
};

// Any trailing bytes that cannot form a whole 4-byte entry are dropped.
std::vector<uint32_t> ToTable(std::span<const uint8_t> bytes) {
  std::vector<uint32_t> table(bytes.size() / 4);
  for (size_t i = 0; i < table.size(); ++i) table[i] = GetFixed32(bytes, 4 * i);
  return table;
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> file) : file_(file) {}

  // The order is required. The directory needs the FAT, the mini stream needs the root entry, and
  // the tree needs both spaces.
  HRESULT Read(std::shared_ptr<Element>* root) {
    HRESULT hr = ReadHeader();
    if (SUCCEEDED(hr)) hr = ReadFat();
    if (SUCCEEDED(hr)) hr = regular_.ReadWholeChain(GetFixed32(file_, kFirstDirectorySector), &directory_);
    if (SUCCEEDED(hr)) hr = ReadMiniStream();
    if (SUCCEEDED(hr)) hr = ReadTree(root);
    return hr;
  }

 private:
  HRESULT ReadHeader() {
    if (file_.size() < sizeof kSignature || std::memcmp(file_.data(), kSignature, sizeof kSignature) != 0)
      return kStgEInvalidHeader;
    if (file_.size() < kHeaderSize) return kCorrupt;
    // Version 3 must use shift 9 (512-byte sectors) and version 4 shift 12 (4096-byte sectors);
    // any other pairing is corrupt.
    version_ = GetFixed16(file_, kMajorVersion);
    uint16_t shift = GetFixed16(file_, kSectorShift);
    bool known = (version_ == 3 && shift == kVersion3SectorShift) || (version_ == 4 && shift == kVersion4SectorShift);
    if (!known || GetFixed16(file_, kByteOrder) != kByteOrderValue ||
        GetFixed16(file_, kMiniSectorShift) != kMiniSectorShiftValue ||
        GetFixed32(file_, kMiniStreamCutoff) != kMiniStreamCutoffValue)
      return kCorrupt;
    sector_size_ = size_t{1} << shift;
    regular_.bytes = file_;
    regular_.base = sector_size_;  // the header fills sector "-1"
    regular_.unit = sector_size_;
    return S_OK;
  }

  // The FAT's sectors are listed in the header and then in a chain of DIFAT
  // sectors, each ending with the number of the next.
  HRESULT ReadFat() {
    // Counts the sectors after the header, including a partial last one. A file of exactly 512
    // bytes has 0 sectors, so any FAT count fails the next test.
    uint64_t sectors = file_.size() > sector_size_ ? CeilDiv(file_.size() - sector_size_, sector_size_) : 0;
    uint32_t fat_sectors = GetFixed32(file_, kFatSectorCount);
    // This bound also limits fat_list and the table reserved below to what the file can hold.
    if (fat_sectors > sectors) return kCorrupt;
    std::vector<uint32_t> fat_list;
    for (uint32_t i = 0; i < std::min(fat_sectors, kHeaderDifatEntries); ++i)
      fat_list.push_back(GetFixed32(file_, kHeaderDifat + 4 * i));
    // The last slot of each DIFAT sector links to the next one: 127 entries per 512-byte sector,
    // 1023 per 4096-byte sector.
    size_t per_difat = sector_size_ / 4 - 1;
    std::vector<bool> seen(sectors);
    // Each pass adds at least one FAT sector number, and `seen` rejects a DIFAT sector met twice,
    // so the loop ends.
    for (uint32_t difat = GetFixed32(file_, kFirstDifatSector); fat_list.size() < fat_sectors;) {
      if (difat >= sectors || seen[difat]) return kCorrupt;
      seen[difat] = true;
      std::span<const uint8_t> sector;
      if (!WholeSector(difat, &sector)) return kCorrupt;
      for (size_t j = 0; j < per_difat && fat_list.size() < fat_sectors; ++j)
        fat_list.push_back(GetFixed32(sector, 4 * j));
      difat = GetFixed32(sector, 4 * per_difat);
    }
    // One FAT sector of 512 bytes covers 128 sectors.
    regular_.table.reserve(fat_list.size() * (sector_size_ / 4));
    for (uint32_t s : fat_list) {
      std::span<const uint8_t> sector;
      if (s >= sectors || !WholeSector(s, &sector)) return kCorrupt;
      std::vector<uint32_t> part = ToTable(sector);
      regular_.table.insert(regular_.table.end(), part.begin(), part.end());
    }
    return S_OK;
  }

  HRESULT ReadMiniStream() {
    // The directory must hold at least entry 0, the root.
    if (directory_.size() < kEntrySize) return kCorrupt;
    std::span<const uint8_t> root = Entry(0);
    if (root[kEntryType] != static_cast<uint8_t>(StgType::kRoot)) return kCorrupt;
    // The root's start sector and size describe the mini stream in regular sectors; those sectors
    // are then marked used, so no stream can claim them.
    HRESULT hr = regular_.ReadStream(GetFixed32(root, kEntryStartSector), StreamSize(root), &mini_stream_);
    std::vector<uint8_t> mini_fat;
    if (SUCCEEDED(hr)) hr = regular_.ReadWholeChain(GetFixed32(file_, kFirstMiniFatSector), &mini_fat);
    // A missing mini FAT (start kEndOfChain) leaves an empty table, so no mini chain can be
    // walked.
    mini_.table = ToTable(mini_fat);
    mini_.bytes = mini_stream_;
    // base stays 0: mini sector n lies at n * 64 inside the mini stream.
    mini_.unit = kMiniSectorSize;
    return hr;
  }

  // Walks the directory from the root entry with a stack of its own; every
  // entry may be reached once, so cycles and shared entries are faults.
  HRESULT ReadTree(std::shared_ptr<Element>* root_out) {
    // `depth` counts storage levels below the root; siblings share their parent and depth.
    struct Visit {
      uint32_t entry;
      Element* parent;
      int depth;
    };
    size_t entries = directory_.size() / kEntrySize;
    std::vector<bool> seen(entries);
    // The root is taken before the walk, so any link back to entry 0 is a fault.
    seen[0] = true;
    auto root = Element::Make(StgType::kRoot, u"Root Entry");
    std::vector<Element*> storages{root.get()};
    std::vector<Visit> todo{{GetFixed32(Entry(0), kEntryChild), root.get(), 1}};
    while (!todo.empty()) {
      Visit visit = todo.back();
      todo.pop_back();
      if (visit.entry == kNoEntry) continue;
      if (visit.entry >= entries || seen[visit.entry]) return kCorrupt;
      seen[visit.entry] = true;
      std::span<const uint8_t> entry = Entry(visit.entry);
      uint8_t type = entry[kEntryType];
      uint16_t name_bytes = GetFixed16(entry, kEntryNameBytes);
      // Lengths count the UTF-16 terminator, so 4 bytes is one character and 64 bytes is 31
      // characters.
      if ((type != static_cast<uint8_t>(StgType::kStorage) && type != static_cast<uint8_t>(StgType::kStream)) ||
          name_bytes % 2 != 0 || name_bytes < 4 || name_bytes > kMaxNameBytes)
        return kCorrupt;
      std::u16string name;
      // Stops before the terminator, e.g. 8 name bytes give 3 characters.
      for (size_t i = 0; i + 2 < name_bytes; i += 2) name.push_back(GetFixed16(entry, kEntryName + i));
      auto element = Element::Make(static_cast<StgType>(type), std::move(name));
      todo.push_back({GetFixed32(entry, kEntryLeft), visit.parent, visit.depth});
      todo.push_back({GetFixed32(entry, kEntryRight), visit.parent, visit.depth});
      uint32_t child = GetFixed32(entry, kEntryChild);
      if (element->type == StgType::kStorage) {
        // Caps nesting at kMaxStorageDepth.
        if (visit.depth > kMaxStorageDepth) return kCorrupt;
        todo.push_back({child, element.get(), visit.depth + 1});
        storages.push_back(element.get());
      } else {
        uint64_t size = StreamSize(entry);
        // The stream's size alone chooses the space: under 4096 bytes means mini sectors.
        SectorSpace& space = size < kMiniStreamCutoffValue ? mini_ : regular_;
        if (child != kNoEntry) return kCorrupt;
        std::vector<uint8_t> data;
        HRESULT hr = space.ReadStream(GetFixed32(entry, kEntryStartSector), size, &data);
        if (FAILED(hr)) return hr;
        element->data = StreamBytes(data);
      }
      visit.parent->children.push_back(std::move(element));
    }
    // Adjacent children in sorted order that compare equal are duplicate names within one storage.
    for (const Element* storage : storages) {
      std::vector<const Element*> sorted = SortedChildren(*storage);
      for (size_t i = 1; i < sorted.size(); ++i)
        if (CompareDiskNames(sorted[i - 1]->disk_name, sorted[i]->disk_name) == 0) return kCorrupt;
    }
    *root_out = std::move(root);
    return S_OK;
  }

  bool WholeSector(uint32_t sector, std::span<const uint8_t>* out) const {
    // Sector n lies one sector further on because of the header; computed in 64 bits so a number
    // near 2^32 does not wrap.
    uint64_t at = (uint64_t{sector} + 1) * sector_size_;
    if (at + sector_size_ > file_.size()) return false;
    *out = file_.subspan(at, sector_size_);
    return true;
  }

  std::span<const uint8_t> Entry(uint32_t index) const {
    // Callers pass only indexes below the entry count; the directory's size is a whole number of
    // sectors, so entries never straddle its end.
    return std::span<const uint8_t>(directory_).subspan(size_t{index} * kEntrySize, kEntrySize);
  }

  // Version 3 files may hold anything in the high half of a stream's size.
  uint64_t StreamSize(std::span<const uint8_t> entry) const {
    uint64_t size = GetFixed64(entry, kEntryStreamSize);
    // E.g. a stored 0x1_00001000 reads as 4096 in a version 3 file.
    return version_ == 3 ? size & 0xFFFFFFFF : size;
  }

  std::span<const uint8_t> file_;
  uint16_t version_ = 0;
  size_t sector_size_ = 0;
  SectorSpace regular_, mini_;
  // mini_.bytes points into mini_stream_, so this Reader must outlive every read from mini_.
  std::vector<uint8_t> directory_, mini_stream_;
};

}  // namespace

HRESULT ParseCompoundFile(std::span<const uint8_t> file, std::shared_ptr<Element>* root) {
  // A fresh Reader per call, so no used-maps or tables carry over between files.
  return Reader(file).Read(root);
}

}  // namespace platform
