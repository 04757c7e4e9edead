// The file behind an open compound file: kept from other opens, read whole,
// replaced whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace platform {

class StorageFile {
 public:
  // Takes the advisory lock on the side file "<path>.lock" (created when
  // missing, for its owner only, never removed): shared for reading, exclusive for writing, so
  // opens that conflict fail with kStgELockViolation, in this process or
  // another. The lock goes with the object or with the process.
  static HRESULT Lock(const std::string& path, bool write, std::unique_ptr<StorageFile>* file);
  ~StorageFile();
  StorageFile(const StorageFile&) = delete;
  StorageFile& operator=(const StorageFile&) = delete;

  static bool Exists(const std::string& path);
  // The whole file; kStgEFileNotFound when it is missing, kStgEAccessDenied
  // when the path is a symbolic link.
  HRESULT Read(std::vector<uint8_t>* bytes) const;
  // Puts `bytes` in the file's place at once: they are written to
  // "<path>.new", flushed to the disk and renamed over the file, and the
  // folder is flushed so that the rename survives a power loss. A crash at
  // any moment leaves the old file or the new one. The file keeps its
  // permission bits; a new one is readable and writable by its owner only.
  HRESULT Replace(std::span<const uint8_t> bytes) const;

  const std::string& path() const { return path_; }

 private:
  StorageFile(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
  std::string path_;
  int lock_fd_;
};

}  // namespace platform
