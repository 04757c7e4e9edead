// An archived note: the service's record in `NoteStore`, and what
// GetNoteDetail hands out in four parts. A 111-byte header, then a group
// block, a user block and a text block. A block is a 32-bit count, a 32-bit
// element size and the elements; the text block is a 32-bit length, a 32-bit
// zero and the text bytes (with their terminating zero).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fixed_record.h"

class ArchiveHeader : public platform::FixedRecord<111> {
 public:
  static constexpr size_t kLength = 0, kId = 4, kState = 8, kSender = 12, kSenderSize = 95, kTime = 107;
  static constexpr uint32_t kLive = 1, kDeleted = 2;

  int32_t length() const { return I32(kLength); }
  int32_t id() const { return I32(kId); }
  uint32_t state() const { return U32(kState); }
  std::string sender() const { return Text(kSender, kSenderSize); }
  int32_t time() const { return I32(kTime); }

  void set_length(int32_t v) { SetU32(kLength, static_cast<uint32_t>(v)); }
  void set_id(int32_t v) { SetU32(kId, static_cast<uint32_t>(v)); }
  void set_state(uint32_t v) { SetU32(kState, v); }
  void set_sender(std::string_view v) { SetText(kSender, kSenderSize, v); }
  void set_time(int32_t v) { SetU32(kTime, static_cast<uint32_t>(v)); }
};

constexpr size_t kBlockHeadSize = 8;
// The element sizes of the blocks the service writes: a group name, and a
// "user/machine" text.
constexpr uint32_t kArchivedGroupSize = 51, kArchivedUserSize = 91;
// The smallest record there can be: a header and three empty blocks.
constexpr size_t kMinArchiveRecord = ArchiveHeader::kSize + 3 * kBlockHeadSize;

// The size a block's head announces (8 + count × element size for a list
// block, 8 + length for the text block), or nothing when it cannot be read.
std::optional<uint64_t> AnnouncedBlockSize(std::span<const uint8_t> head, bool text_block);

// A block as the archive takes and returns it: its exact bytes.
using ArchiveBlock = std::vector<uint8_t>;

// A list block of the items, each in a text field of element_size bytes.
ArchiveBlock ListBlock(const std::vector<std::string>& items, uint32_t element_size);
// The text block of a note text: its bytes and the terminating zero.
ArchiveBlock TextBlock(std::string_view text);

struct ArchiveDetails {
  ArchiveHeader header;
  ArchiveBlock groups, users, text;
};

// Readers of the parts a client is handed, which read only what the bytes
// hold. The header, or nothing when the bytes are shorter than one.
std::optional<ArchiveHeader> ReadArchiveHeader(std::span<const uint8_t> bytes);
// The names of a group or user block.
std::vector<std::string> ListBlockNames(std::span<const uint8_t> block);
// The text of a text block, up to its length or its terminating zero.
std::string TextBlockText(std::span<const uint8_t> block);
