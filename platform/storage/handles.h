// The state behind Storage and Stream handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "platform/storage/compound_file.h"
#include "platform/storage/element.h"
#include "platform/storage/shared_file.h"

namespace platform {

struct Storage::Impl {
  std::shared_ptr<SharedFile> file;
  // What this handle works on: for a transacted sub-storage a copy of its
  // own, which Commit publishes into `published`, its element in the
  // parent's tree.
  std::shared_ptr<Element> element;
  std::shared_ptr<Element> published;
  bool root = false;
  bool transacted = false;
  bool writable = false;
  int depth = 0;  // storages above this one, the root excepted

  bool Reverted() const { return element->gone || (published && published->gone); }
};

struct Stream::Impl {
  std::shared_ptr<SharedFile> file;
  std::shared_ptr<Element> element;  // in the tree of the storage that holds it
  uint64_t position = 0;
  bool writable = false;
};

// Runs a handle's operation under the file's mutex. Running out of memory
// is a result like any other: no exception leaves a handle.
template <typename Body>
HRESULT Locked(SharedFile& file, Body&& body) {
  std::lock_guard lock(file.mutex);
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kStgEInsufficientMemory;
  }
}

inline bool WantsWrite(uint32_t mode) { return (mode & (kStgmWrite | kStgmReadWrite)) != 0; }

}  // namespace platform
