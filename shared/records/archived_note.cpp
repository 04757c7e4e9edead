/*
 * Writes and reads the three blocks of an archived note, each an 8-byte head of two 32-bit values
 * followed by a body. Writers size the body from the head values. Readers first check that a head
 * fits, then take no more than the bytes hold, and leave list bodies to ReadNameSlots.
 */
#include "shared/records/archived_note.h"

#include <algorithm>

#include "platform/coding.h"
#include "shared/records/name_list.h"

// Both head values are 64-bit before multiplying, so even 0xFFFFFFFF × 0xFFFFFFFF cannot wrap; a
// text head of 6 and 0 announces 14 bytes.
std::optional<uint64_t> AnnouncedBlockSize(std::span<const uint8_t> head, bool text_block) {
  if (head.size() < kBlockHeadSize) return std::nullopt;
  uint64_t first = platform::GetFixed32(head, 0), second = platform::GetFixed32(head, 4);
  return kBlockHeadSize + (text_block ? first : first * second);
}

ArchiveBlock ListBlock(const std::vector<std::string>& items, uint32_t element_size) {
  ArchiveBlock block(kBlockHeadSize + items.size() * element_size);
  platform::PutFixed32(block, 0, static_cast<uint32_t>(items.size()));
  platform::PutFixed32(block, 4, element_size);
  for (size_t i = 0; i < items.size(); ++i)
    platform::PutTextField(block, kBlockHeadSize + i * element_size, element_size, items[i]);
  return block;
}

ArchiveBlock TextBlock(std::string_view text) {
  // The block starts all zero, so the byte after the copied text is its terminator and the second
  // head value stays 0; "Lunch" makes 8 + 5 + 1 = 14 bytes.
  ArchiveBlock block(kBlockHeadSize + text.size() + 1, 0);
  platform::PutFixed32(block, 0, static_cast<uint32_t>(text.size() + 1));
  std::copy(text.begin(), text.end(), block.begin() + kBlockHeadSize);
  return block;
}

std::optional<ArchiveHeader> ReadArchiveHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < ArchiveHeader::kSize) return std::nullopt;
  ArchiveHeader header;
  header.Assign(bytes);
  return header;
}

std::vector<std::string> ListBlockNames(std::span<const uint8_t> block) {
  if (block.size() < kBlockHeadSize) return {};
  return ReadNameSlots(block.subspan(kBlockHeadSize), platform::GetFixed32(block, 0), platform::GetFixed32(block, 4));
}

std::string TextBlockText(std::span<const uint8_t> block) {
  if (block.size() < kBlockHeadSize) return {};
  size_t length = std::min<size_t>(platform::GetFixed32(block, 0), block.size() - kBlockHeadSize);
  return platform::GetTextField(block, kBlockHeadSize, length);
}
