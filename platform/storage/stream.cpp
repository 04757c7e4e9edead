/*
 * Each Stream call runs under the owning file's mutex through Locked and works on the element the
 * handle points to. Handles on one element therefore see each other's changes, while each handle
 * keeps its own position. Every call first checks `gone` and answers kStgEReverted once the
 * element has been reverted or released. Write and SetSize also require a writable handle and set
 * the file's dirty flag.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/storage/compound_file.h"
#include "platform/storage/handles.h"

namespace platform {

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Stream::~Stream() {
  // The shared_ptr is copied so that the file and its mutex outlive impl_.reset() even when impl_
  // held the last reference; the guard is destroyed before this copy.
  std::shared_ptr<SharedFile> file = impl_->file;
  std::lock_guard lock(file->mutex);
  impl_->element->open = false;
  impl_.reset();
  file->HandleReleased();
}

HRESULT Stream::Read(void* buffer, uint32_t count, uint32_t* read) {
  return Locked(*impl_->file, [&] {
    if (impl_->element->gone) return kStgEReverted;
    const StreamBytes& data = impl_->element->data;
    uint64_t at = impl_->position;
    // A read stops at the end: with size 10, position 8 and count 5, n is 2. A position at or past
    // the end reads 0 bytes and still succeeds.
    uint32_t n = at < data.size() ? static_cast<uint32_t>(std::min<uint64_t>(count, data.size() - at)) : 0;
    data.Read(at, buffer, n);
    impl_->position += n;
    if (read) *read = n;
    return S_OK;
  });
}

HRESULT Stream::Write(const void* buffer, uint32_t count, uint32_t* written) {
  return Locked(*impl_->file, [&] {
    if (impl_->element->gone) return kStgEReverted;
    if (!impl_->writable) return kStgEAccessDenied;
    uint64_t at = impl_->position;
    // Testing `at` first keeps kMaxStreamSize - at from wrapping, because a seek can leave the
    // position past the limit.
    if (at > kMaxStreamSize || count > kMaxStreamSize - at) return kStgEMediumFull;
    impl_->element->data.Write(at, buffer, count);
    impl_->position = at + count;
    impl_->file->dirty = true;
    if (written) *written = count;
    return S_OK;
  });
}

HRESULT Stream::Seek(int64_t move, SeekOrigin origin, uint64_t* new_position) {
  return Locked(*impl_->file, [&] {
    if (impl_->element->gone) return kStgEReverted;
    uint64_t base = origin == SeekOrigin::kSet       ? 0
                    : origin == SeekOrigin::kCurrent ? impl_->position
                                                     : impl_->element->data.size();
    // Negating move + 1 avoids overflow for INT64_MIN, whose magnitude of 2^63 has no int64_t
    // form. A move before 0 fails and leaves the position unchanged; a move past the end is
    // allowed.
    uint64_t magnitude = move < 0 ? uint64_t(-(move + 1)) + 1 : uint64_t(move);
    if (move < 0 ? magnitude > base : magnitude > UINT64_MAX - base) return kStgEInvalidFunction;
    impl_->position = move < 0 ? base - magnitude : base + magnitude;
    if (new_position) *new_position = impl_->position;
    return S_OK;
  });
}

HRESULT Stream::SetSize(uint64_t size) {
  return Locked(*impl_->file, [&] {
    if (impl_->element->gone) return kStgEReverted;
    if (!impl_->writable) return kStgEAccessDenied;
    if (size > kMaxStreamSize) return kStgEMediumFull;
    impl_->element->data.Resize(size);
    impl_->file->dirty = true;
    return S_OK;
  });
}

HRESULT Stream::Stat(StatStg* stat) {
  return Locked(*impl_->file, [&] {
    if (impl_->element->gone) return kStgEReverted;
    *stat = {impl_->element->name, StgType::kStream, impl_->element->data.size()};
    return S_OK;
  });
}

}  // namespace platform
