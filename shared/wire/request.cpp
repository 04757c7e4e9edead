/*
 * Builds the bytes of the TCP exchange: a request block with its header preset, and replies made
 * of an 11-byte header, alone or followed by a count, an entry size and whole entries.
 */
#include "shared/wire/request.h"

#include "platform/coding.h"
#include "shared/wire/datagram.h"

RequestBlock RequestBlock::New() {
  RequestBlock block;
  block.SetU16(0, kMsgConnection);
  block.bytes_[2] = kWireVersion;
  block.bytes_[3] = kWireMark;
  block.SetU16(kRequestId, kMsgClientRequest);
  block.bytes_[110] = 1;
  return block;
}

std::vector<uint8_t> BuildReply(uint8_t code, uint32_t status) {
  // A length of 0 means a status-only reply is just the header.
  ReplyHeader header(code, 0, status);
  return std::vector<uint8_t>(header.bytes().begin(), header.bytes().end());
}

std::vector<uint8_t> BuildListReply(uint8_t code, uint32_t entry_size, std::span<const uint8_t> entries) {
  // Only whole entries count: 300 bytes of 141-byte entries give a count of 2, 282 bytes copied
  // and a header length of 290; an entry size of 0 gives count 0 and no entries.
  uint32_t count = entry_size ? static_cast<uint32_t>(entries.size() / entry_size) : 0;
  ReplyHeader header(code, 8 + count * entry_size, kStatusOk);
  std::vector<uint8_t> reply(header.bytes().begin(), header.bytes().end());
  reply.resize(ReplyHeader::kSize + 8);
  platform::PutFixed32(reply, ReplyHeader::kSize, count);
  platform::PutFixed32(reply, ReplyHeader::kSize + 4, entry_size);
  reply.insert(reply.end(), entries.begin(), entries.begin() + count * entry_size);
  return reply;
}
