/*
 * Runs one request over a connection from the network object. It connects, sends the block and any
 * extra bytes as one message, reads a fixed-size reply header and checks its code and status, then
 * reads the announced body for a list. Read wraps a buffer in a variant for ReadMsg and trims it
 * to what arrived. Its closed flag lets Run tell a server that ended the connection without a
 * reply from one that went quiet or was absent.
 */
#include "engine/cl_conn_proto.h"

#include "engine/quillcore_log.h"
#include "platform/coding.h"
#include "platform/com/variant.h"

using platform::FAILED;
using platform::SUCCEEDED;

CLConnProto::~CLConnProto() {
  // Only a socket that connected is closed; a refused connect leaves nothing to close.
  if (m_bConnected) m_pNet->CloseConnection(m_dwSocket);
}

std::vector<uint8_t> CLConnProto::Read(uint32_t length, bool* closed) {
  platform::Variant buffer;
  std::vector<uint8_t> bytes(length, 0);
  uint32_t read = 0;
  if (SUCCEEDED(platform::MakeByteArrayVariant(bytes, buffer.get()))) {
    // The peer ended the connection (closed, or reset it closing on the
    // rest of the request unread) rather than going quiet or not being there.
    platform::HRESULT hr = m_pNet->ReadMsg(m_dwSocket, buffer.get(), &read);
    // Example: S_OK with 0 of 11 bytes read counts as closed; a timeout or refusal never does.
    if (closed) *closed = hr != kReadTimedOut && hr != kConnectionRefused && read < length;
    platform::ReadByteArrayVariant(buffer.value(), &bytes);
  }
  bytes.resize(std::min<size_t>(read, bytes.size()));
  return bytes;
}

bool CLConnProto::Run(const RequestBlock& block, std::span<const uint8_t> extra) {
  if (!m_pNet || FAILED(m_pNet->ConnectToServer(&m_dwSocket))) return false;
  m_bConnected = true;

  std::vector<uint8_t> request(block.bytes().begin(), block.bytes().end());
  request.insert(request.end(), extra.begin(), extra.end());
  platform::Variant out;
  if (FAILED(platform::MakeByteArrayVariant(request, out.get())) || FAILED(m_pNet->SendMsg(m_dwSocket, out.get())))
    return false;

  bool closed = false;
  std::vector<uint8_t> head = Read(ReplyHeader::kSize, &closed);
  // Only an empty header counts; a partial one such as 3 bytes means the server did answer.
  m_bClosedUnanswered = closed && head.empty();
  if (head.size() != ReplyHeader::kSize) return false;
  ReplyHeader header;
  header.Assign(head);
  m_dwStatus = header.status();
  if (header.code() != block.code() || m_dwStatus != kStatusOk) return false;
  // A post's reply carries no body, so any nonzero length fails it.
  if (block.code() == kReqPostNote) return header.length() == 0;
  // A huge announced length such as 0xFFFFFFF0 is rejected here, before any buffer of that size is
  // made.
  if (header.length() == 0 || header.length() > kMaxReplyBytes) return false;

  m_Reply = Read(header.length());
  // A short body is kept and still succeeds; ListResult then sees fewer entry bytes than the count
  // implies.
  if (m_Reply.size() < header.length()) {
    QUILLCORE_LOG(CEngineLog::kVerbose, "Warning, didn't read all of the expected bytes from the server");
    QUILLCORE_LOG(CEngineLog::kVerbose, "Read %d bytes expected %d", static_cast<int>(m_Reply.size()),
                  static_cast<int>(header.length()));
  }
  return true;
}

bool CLConnProto::ListResult(uint32_t* count, uint32_t* entry_size, std::span<const uint8_t>* entries) const {
  if (m_Reply.size() < 8) return false;
  *count = platform::GetFixed32(m_Reply, 0);
  *entry_size = platform::GetFixed32(m_Reply, 4);
  *entries = std::span<const uint8_t>(m_Reply).subspan(8);
  return true;
}
