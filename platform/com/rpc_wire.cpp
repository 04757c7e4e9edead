/*
 * Carries frames over a socket. WireWriter appends little-endian fields after a four-byte size
 * prefix that Frame() fills in. WireReader reads them back with a sticky failure flag instead of
 * errors. ReadFrame and SendFrame move whole frames under timeouts, and ObjectRpcPort reads the
 * port from the registry.
 */
#include "platform/com/rpc_wire.h"

#include <algorithm>
#include <chrono>

#include "platform/coding.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes a frame body is read in: memory follows what has arrived.
constexpr size_t kReadChunk = 64 * 1024;

uint32_t MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already passed gives a wait of 0 rather than a negative count.
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// Fills buf completely before the deadline.
IoStatus ReadExact(int socket, std::span<uint8_t> buf, Clock::time_point deadline) {
  size_t got = 0;
  // ReceiveTimed may return fewer bytes than asked, so it is called again for the rest, each time
  // with only the time left before the one shared deadline.
  while (got < buf.size()) {
    IoResult r = ReceiveTimed(socket, buf.subspan(got), MillisecondsUntil(deadline));
    if (r.status != IoStatus::kData) return r.status;
    got += static_cast<size_t>(r.bytes);
  }
  return IoStatus::kData;
}

}  // namespace

uint16_t ObjectRpcPort() {
  RegKey key;
  RegValue value;
  if (RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\ObjectRpc", &key) != kRegSuccess ||
      key.QueryValue("Port", &value) != kRegSuccess || value.type != kRegDword || value.data.size() != 4)
    return kDefaultObjectRpcPort;
  uint32_t port = GetFixed32(value.data, 0);
  // A value of 0 or above 65535 falls back to kDefaultObjectRpcPort, just as a wrong type or size
  // does.
  return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : kDefaultObjectRpcPort;
}

// Four zero bytes hold the place of the size, then comes the type byte. The size counts the type,
// so an Activate frame with a 4+2+2+16+16 byte payload gets size 41.
WireWriter::WireWriter(FrameType type) : bytes_(4, 0) { bytes_.push_back(type); }

void WireWriter::Bytes(std::span<const uint8_t> data) {
  // bytes_.size() - 4 is what the size field will hold. Once data would pass kMaxFrameSize, fits_
  // stays false and nothing more is added, not even data that would fit.
  fits_ = fits_ && data.size() <= kMaxFrameSize - (bytes_.size() - 4);
  if (fits_) bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void WireWriter::U16(uint16_t v) {
  uint8_t b[2];
  PutFixed16(b, 0, v);
  Bytes(b);
}

void WireWriter::U32(uint32_t v) {
  uint8_t b[4];
  PutFixed32(b, 0, v);
  Bytes(b);
}

void WireWriter::PutGuid(const Guid& guid) {
  uint8_t b[kGuidBinarySize];
  platform::PutGuid(b, 0, guid);
  Bytes(b);
}

std::span<const uint8_t> WireWriter::Frame() {
  // The size is written each time Frame() is called, so it always matches what has been appended
  // so far.
  PutFixed32(bytes_, 0, static_cast<uint32_t>(bytes_.size() - 4));
  return bytes_;
}

bool WireReader::Take(size_t n) {
  // Failure is sticky: after one short read every later read fails too, so a caller can read all
  // fields and check once.
  if (failed_ || remaining() < n) {
    failed_ = true;
    return false;
  }
  pos_ += n;
  return true;
}

uint8_t WireReader::U8() { return Take(1) ? data_[pos_ - 1] : 0; }
uint16_t WireReader::U16() { return Take(2) ? GetFixed16(data_, pos_ - 2) : 0; }
uint32_t WireReader::U32() { return Take(4) ? GetFixed32(data_, pos_ - 4) : 0; }
Guid WireReader::GetGuid() {
  return Take(kGuidBinarySize) ? platform::GetGuid(data_, pos_ - kGuidBinarySize) : Guid{};
}
std::span<const uint8_t> WireReader::Bytes(size_t n) {
  return Take(n) ? data_.subspan(pos_ - n, n) : std::span<const uint8_t>();
}

IoStatus ReadFrame(int socket, uint32_t first_byte_ms, uint32_t rest_ms, std::vector<uint8_t>* frame) {
  uint8_t size_bytes[4];
  // The first receive may bring 1 to 4 size bytes. The rest of the frame has rest_ms from when
  // they arrive.
  IoResult first = ReceiveTimed(socket, size_bytes, first_byte_ms);
  if (first.status != IoStatus::kData) return first.status;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(rest_ms);
  IoStatus status = ReadExact(socket, std::span(size_bytes).subspan(static_cast<size_t>(first.bytes)), deadline);
  if (status != IoStatus::kData) return status;
  const uint32_t size = GetFixed32(size_bytes, 0);
  // The size is checked before any allocation, and the body grows in kReadChunk steps. A peer that
  // claims 4 MiB and sends little makes the reader hold only what has arrived.
  if (!ValidFrameSize(size)) return IoStatus::kError;
  frame->clear();
  while (frame->size() < size) {
    const size_t have = frame->size();
    frame->resize(have + std::min<size_t>(kReadChunk, size - have));
    status = ReadExact(socket, std::span(*frame).subspan(have), deadline);
    if (status != IoStatus::kData) return status;
  }
  return IoStatus::kData;
}

bool SendFrame(int socket, std::span<const uint8_t> frame, uint32_t timeout_ms) {
  return SendTimed(socket, frame, timeout_ms).status == IoStatus::kData;
}

}  // namespace platform
