/*
 * Helpers the stores use to reach their sub-storages and streams. Every stream call goes through
 * StreamResult, which logs a failure and passes the result on unchanged. The open-or-create pair
 * tries an open first and falls back to a create. The count pair keeps a 32-bit value at offset 0.
 */
#include "server/storage/stream_io.h"

#include "platform/coding.h"
#include "shared/log/server_log.h"

using namespace platform;

namespace {
constexpr uint32_t kSubStorageMode = kStgmReadWrite | kStgmShareExclusive | kStgmTransacted;
constexpr uint32_t kStreamMode = kStgmReadWrite | kStgmShareExclusive;
}  // namespace

HRESULT StreamResult(HRESULT hr) {
  if (FAILED(hr)) CServerLog::Write("[StreamError()] Error on stream operations, hResult = %x", static_cast<uint32_t>(hr));
  return hr;
}

bool OpenOrCreateStorage(Storage& parent, const std::string& name, std::unique_ptr<Storage>* storage, bool* created) {
  *created = FAILED(parent.OpenStorage(name, kSubStorageMode, storage));
  // *created is already true when the create is tried, so it stays true even when the create fails
  // and false is returned.
  return !*created || SUCCEEDED(parent.CreateStorage(name, kSubStorageMode | kStgmCreate, storage));
}

bool OpenOrCreateStream(Storage& parent, const std::string& name, std::unique_ptr<Stream>* stream, bool* created) {
  *created = FAILED(StreamResult(parent.OpenStream(name, kStreamMode, stream)));
  return !*created || SUCCEEDED(StreamResult(parent.CreateStream(name, kStreamMode | kStgmCreate, stream)));
}

uint32_t ReadAt(Stream& stream, uint64_t offset, std::span<uint8_t> out) {
  uint32_t read = 0;
  // A failed seek and a failed read both give 0, the same as a read at the end of the stream.
  if (FAILED(StreamResult(stream.Seek(static_cast<int64_t>(offset), SeekOrigin::kSet, nullptr))) ||
      FAILED(StreamResult(stream.Read(out.data(), static_cast<uint32_t>(out.size()), &read))))
    return 0;
  return read;
}

bool WriteAt(Stream& stream, uint64_t offset, std::span<const uint8_t> data) {
  uint32_t written = 0;
  // A short write counts as a failure, but StreamResult does not log it.
  return SUCCEEDED(StreamResult(stream.Seek(static_cast<int64_t>(offset), SeekOrigin::kSet, nullptr))) &&
         SUCCEEDED(StreamResult(stream.Write(data.data(), static_cast<uint32_t>(data.size()), &written))) &&
         written == data.size();
}

uint64_t StreamSize(Stream& stream) {
  StatStg stat;
  return SUCCEEDED(StreamResult(stream.Stat(&stat))) ? stat.size : 0;
}

int32_t ReadCount(Stream& stream) {
  uint8_t bytes[4];
  // A stream shorter than 4 bytes, such as a newly created empty one, reads as a count of 0.
  return ReadAt(stream, 0, bytes) == 4 ? static_cast<int32_t>(GetFixed32(bytes, 0)) : 0;
}

bool WriteCount(Stream& stream, int32_t count) {
  uint8_t bytes[4];
  PutFixed32(bytes, 0, static_cast<uint32_t>(count));
  return WriteAt(stream, 0, bytes);
}
