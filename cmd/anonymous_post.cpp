/*
 * Posts one note as an anonymous sender over an INoteNetwork. PostRequest lays out the request
 * bytes: a RequestBlock, then the note datagram, then an 8-byte count block, then the address
 * entries back to back. PostAnonymousNote connects, sends those bytes, reads one fixed-size reply
 * header and closes the socket before it judges the result.
 */
#include "cmd/anonymous_post.h"

#include <vector>

#include "platform/coding.h"
#include "shared/gui/byte_array.h"

using platform::FAILED;
using platform::SUCCEEDED;

namespace {

std::vector<uint8_t> PostRequest(const NoteDatagram& note, std::span<const AddressEntry> addresses) {
  RequestBlock block = RequestBlock::New();
  block.set_id_machine(note.machine());
  block.set_id_user(note.user());
  block.set_identified(0);
  block.set_session(0);
  block.set_code(kReqPostNote);
  block.set_machine(note.machine());
  block.set_user(note.user());
  std::vector<uint8_t> request(block.bytes().begin(), block.bytes().end());
  request.insert(request.end(), note.bytes().begin(), note.bytes().end());
  // Two 32-bit fields: the number of entries, then the size of each. With no addresses the count
  // is 0 and nothing follows the block.
  uint8_t count[8];
  platform::PutFixed32(count, 0, static_cast<uint32_t>(addresses.size()));
  platform::PutFixed32(count, 4, AddressEntry::kSize);
  request.insert(request.end(), count, count + sizeof count);
  for (const AddressEntry& entry : addresses) request.insert(request.end(), entry.bytes().begin(), entry.bytes().end());
  return request;
}

}  // namespace

PostOutcome PostAnonymousNote(INoteNetwork* net, const NoteDatagram& note, std::span<const AddressEntry> addresses) {
  uint32_t socket = 0;
  if (FAILED(net->ConnectToServer(&socket))) return {PostOutcome::kNoConnection};
  CByteArray request(PostRequest(note, addresses));
  // The buffer holds exactly one header. A read that returns any other byte count is reported
  // below as no answer.
  CByteArray reply(std::vector<uint8_t>(ReplyHeader::kSize, 0));
  uint32_t read = 0;
  platform::HRESULT hr = net->SendMsg(socket, request.get());
  if (SUCCEEDED(hr)) hr = net->ReadMsg(socket, reply.get(), &read);
  // The socket is closed before the result is looked at, so no return after this point leaves a
  // connection open.
  net->CloseConnection(socket);
  // The connection may open only with the request: no server listening is told then.
  if (hr == kConnectionRefused) return {PostOutcome::kNoConnection};
  if (FAILED(hr) || read != ReplyHeader::kSize) return {PostOutcome::kNoAnswer};
  ReplyHeader header;
  header.Assign(reply.bytes());
  // A post is accepted only when the reply echoes the post code, says OK and carries no body. Any
  // other reply is refused with its status.
  if (header.code() == kReqPostNote && header.status() == kStatusOk && header.length() == 0)
    return {PostOutcome::kAccepted};
  return {PostOutcome::kRefused, header.status()};
}
