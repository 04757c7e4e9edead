// What every handle on one open compound file shares: the file, the tree the
// root works on, the mutex that lets different handles be used from
// different threads, and what orders the root's commits.
#pragma once

#include <memory>
#include <mutex>

#include "platform/storage/element.h"
#include "platform/storage/storage_file.h"

namespace platform {

struct SharedFile {
  std::mutex mutex;  // guards all below and every element reachable from it
  std::unique_ptr<StorageFile> file;
  std::shared_ptr<Element> tree;  // the root's working tree; the file holds its last commit
  bool direct = false;  // root opened without kStgmTransacted: changes go to the file by themselves
  bool dirty = false;   // the tree holds changes the file lacks
  uint64_t images_taken = 0;  // commit images taken from the tree so far

  // Orders the writes of commit images and the root's reloads; taken before
  // `mutex` when both are held, never while `mutex` is.
  std::mutex write_mutex;
  uint64_t image_written = 0;  // the newest image the file holds; guarded by write_mutex

  // The file's tree, checked.
  HRESULT Load(std::shared_ptr<Element>* loaded) const;
  // Writes the tree to the file, atomically and durably.
  HRESULT Save();
  // A direct root's changes reach the file when any handle on it is
  // released; errors there have nobody to go to.
  void HandleReleased();
};

}  // namespace platform
