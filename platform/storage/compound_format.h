// Byte layout of a compound file: the header, the sector tables and the
// directory entries. The reader and the writer both take their offsets and
// special values from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::compound_format {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;

// Header fields.
constexpr size_t kMinorVersion = 24;      // 16 bits
constexpr size_t kMajorVersion = 26;      // 16 bits: 3 or 4
constexpr size_t kByteOrder = 28;         // 16 bits
constexpr size_t kSectorShift = 30;       // 16 bits: 9 (version 3) or 12 (version 4)
constexpr size_t kMiniSectorShift = 32;   // 16 bits
constexpr size_t kFatSectorCount = 44;
constexpr size_t kFirstDirectorySector = 48;
constexpr size_t kMiniStreamCutoff = 56;
constexpr size_t kFirstMiniFatSector = 60;
constexpr size_t kMiniFatSectorCount = 64;
constexpr size_t kFirstDifatSector = 68;
constexpr size_t kDifatSectorCount = 72;
constexpr size_t kHeaderDifat = 76;       // the first FAT sectors' numbers
constexpr uint32_t kHeaderDifatEntries = 109;

constexpr uint16_t kMinorVersionValue = 0x3E;
constexpr uint16_t kByteOrderValue = 0xFFFE;
constexpr uint16_t kVersion3SectorShift = 9;
constexpr uint16_t kVersion4SectorShift = 12;
constexpr uint16_t kMiniSectorShiftValue = 6;
constexpr uint32_t kMiniSectorSize = 64;
// Streams smaller than this live in the mini stream.
constexpr uint32_t kMiniStreamCutoffValue = 4096;

// Sector numbers with a meaning of their own.
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// Directory entries.
constexpr size_t kEntrySize = 128;
constexpr size_t kEntryName = 0;          // UTF-16LE, zero-terminated
constexpr size_t kEntryNameBytes = 64;    // 16 bits: bytes of the name with its terminator
constexpr size_t kEntryType = 66;         // 8 bits: 0 unused, else a StgType
constexpr size_t kEntryColor = 67;        // 8 bits
constexpr size_t kEntryLeft = 68;
constexpr size_t kEntryRight = 72;
constexpr size_t kEntryChild = 76;
constexpr size_t kEntryStartSector = 116;
constexpr size_t kEntryStreamSize = 120;  // 64 bits; version 3 files use the low 32
constexpr size_t kMaxNameBytes = 64;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

}  // namespace platform::compound_format
