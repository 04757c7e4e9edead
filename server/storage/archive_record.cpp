/*
 * Computes a block's total size from its head: the head size plus the first 32-bit field for a
 * text block, or plus the product of the first two fields otherwise, and nothing when the head is
 * shorter than kBlockHeadSize.
 */
#include "server/storage/archive_record.h"

#include "platform/coding.h"

std::optional<uint64_t> AnnouncedBlockSize(std::span<const uint8_t> head, bool text_block) {
  if (head.size() < kBlockHeadSize) return std::nullopt;
  uint64_t first = platform::GetFixed32(head, 0), second = platform::GetFixed32(head, 4);
  // Both fields are already 64-bit before multiplying, so e.g. 65536 × 65536 gives 4294967296
  // rather than wrapping at 32 bits.
  return kBlockHeadSize + (text_block ? first : first * second);
}
