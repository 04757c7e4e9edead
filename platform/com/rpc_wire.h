// The object-RPC protocol: frames over one TCP connection per object
// reference, on the object port of the server's host.
//
// Every frame is
//
//   u32 size    bytes that follow, 1 .. kMaxFrameSize
//   u8  type    FrameType
//   ...         payload
//
// with every number little-endian:
//
//   kFrameActivate  client -> server, first frame of a connection, exactly
//                   u32 kRpcMagic, u16 kRpcVersion, u16 0, CLSID (16), IID (16)
//   kFrameActivated server -> client: i32 HRESULT; a failure ends the
//                   connection
//   kFrameCall      client -> server: u32 method index (vtable order,
//                   IUnknown's three first), then the in-arguments in order
//   kFrameReturn    server -> client: i32 HRESULT of the method, then the
//                   out-arguments in order
//   kFrameFault     server -> client: i32 HRESULT; the method did not run
//                   (unknown index, arguments that do not decode) or its
//                   out-arguments could not be sent
//
// How each kind of argument is laid out: arg_codec.h. A frame of another type,
// a second activation, a call before activation or a size out of range ends
// the connection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/net/socket.h"

namespace platform {

// Largest frame either side sends or accepts (4 MiB): the bound on what one
// call carries each way.
constexpr uint32_t kMaxFrameSize = 4u << 20;

// Once a frame has begun, the rest of it must arrive within this time; a
// whole frame must be sent within it too.
constexpr uint32_t kFrameTimeoutMs = 10000;

constexpr bool ValidFrameSize(uint32_t size) { return size >= 1 && size <= kMaxFrameSize; }

enum FrameType : uint8_t {
  kFrameActivate = 1,
  kFrameActivated = 2,
  kFrameCall = 3,
  kFrameReturn = 4,
  kFrameFault = 5,
};

constexpr uint32_t kRpcMagic = 0x43505251;  // "QRPC"
constexpr uint16_t kRpcVersion = 1;
constexpr size_t kActivatePayloadSize = 4 + 2 + 2 + kGuidBinarySize * 2;

// The object port when HKLM\SOFTWARE\ObjectRpc has no usable value Port.
constexpr uint16_t kDefaultObjectRpcPort = 50780;
// The object port of this machine: HKLM\SOFTWARE\ObjectRpc value Port
// (REG_DWORD, 1-65535), else the default.
uint16_t ObjectRpcPort();

// Builds one frame: the size is filled in by Frame().
class WireWriter {
 public:
  explicit WireWriter(FrameType type);

  void U8(uint8_t v) { Bytes(std::span(&v, 1)); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void PutGuid(const Guid& guid);
  // Data that would take the frame beyond kMaxFrameSize is not added; the
  // frame then no longer fits.
  void Bytes(std::span<const uint8_t> data);

  bool fits() const { return fits_; }
  // The whole frame, size included. REQUIRES: fits().
  std::span<const uint8_t> Frame();

 private:
  std::vector<uint8_t> bytes_;
  bool fits_ = true;
};

// Reads the fields of a frame in order. A read beyond the end gives zeros
// and marks the reader failed; nothing is read past the data.
class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> data) : data_(data) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  Guid GetGuid();
  // The next n bytes; empty (and failed) when fewer are left.
  std::span<const uint8_t> Bytes(size_t n);

  // Marks the data as malformed.
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }
  size_t remaining() const { return data_.size() - pos_; }
  // Everything read, nothing failed.
  bool done() const { return !failed_ && pos_ == data_.size(); }

 private:
  bool Take(size_t n);

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Reads one frame from a connection into *frame (type and payload, without
// the size): its first byte must come within first_byte_ms, the rest within
// rest_ms after that. Memory grows only as bytes arrive. kError for a size
// out of range.
IoStatus ReadFrame(int socket, uint32_t first_byte_ms, uint32_t rest_ms, std::vector<uint8_t>* frame);

// Sends one whole frame (size included) within timeout_ms.
bool SendFrame(int socket, std::span<const uint8_t> frame, uint32_t timeout_ms);

}  // namespace platform
