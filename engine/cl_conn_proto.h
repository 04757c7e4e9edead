// CLConnProto: one connection request from the engine to the server. It
// connects, sends the request block (a post adds its note and addresses) in
// one write, reads the 11-byte reply and, for a list, the entries it
// announces; the connection closes with the object.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shared/com/note_network_interface.h"
#include "shared/wire/request.h"

class CLConnProto {
 public:
  // A list larger than this is not read: no server's list comes near it.
  static constexpr uint32_t kMaxReplyBytes = 8u << 20;

  // net must outlive the request.
  explicit CLConnProto(INoteNetwork* net) : m_pNet(net) {}
  ~CLConnProto();
  CLConnProto(const CLConnProto&) = delete;
  CLConnProto& operator=(const CLConnProto&) = delete;

  // Runs the request. A post (code 5) succeeds when the server accepts it
  // with no list; a list request when a non-empty list follows. The status
  // of the reply, when its header arrived, is in status().
  bool Run(const RequestBlock& block, std::span<const uint8_t> extra = {});

  uint32_t status() const { return m_dwStatus; }
  // The server took the request and ended the connection without a byte of
  // reply: what a server does with a request code it does not know.
  bool closed_unanswered() const { return m_bClosedUnanswered; }
  // A list's count, entry size and entries (the bytes behind the first 8);
  // false when the reply holds less than its count block.
  bool ListResult(uint32_t* count, uint32_t* entry_size, std::span<const uint8_t>* entries) const;

 private:
  // Reads up to `length` bytes; what arrived. *closed: the connection ended
  // before all came, other than by going quiet.
  std::vector<uint8_t> Read(uint32_t length, bool* closed = nullptr);

  INoteNetwork* m_pNet;
  uint32_t m_dwSocket = 0;
  bool m_bConnected = false;
  uint32_t m_dwStatus = 0;
  bool m_bClosedUnanswered = false;
  std::vector<uint8_t> m_Reply;
};
