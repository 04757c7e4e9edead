// A journal file: a file that grows only at its end, whose additions are
// made durable by Sync before anything relies on them, and whose whole
// content can be replaced at once. Its owner opens it once and holds it.
//
// An Append is whole or not there at all: a write cut short (the disk full,
// the file system turned read-only) is taken back before Append returns. A
// Replace leaves, after a crash or power cut at any moment, either the old
// content or the new one. The file is created readable and writable by its
// owner only, and is never opened through a symbolic link or as anything
// but a regular file (kDenied).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

class JournalFile {
 public:
  enum class Result {
    kOk,
    kNoRoom,  // the disk, or its owner's quota, is full
    kDenied,  // no right to write: a read-only file system, or a planted link
    kFailed,  // any other failure of the system
  };

  // Opens the file, creating it when missing.
  static Result Open(const std::string& path, std::unique_ptr<JournalFile>* file);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Everything the file holds.
  Result ReadAll(std::vector<uint8_t>* bytes);
  // Appends all of data at the end, or nothing.
  Result Append(std::span<const uint8_t> data);
  // Returns once everything appended has reached the disk.
  Result Sync();
  // Makes `bytes` the file's whole content, atomically and durably (through
  // "<path>.new", renamed over the file). On failure the content is as it
  // was.
  Result Replace(std::span<const uint8_t> bytes);

 private:
  JournalFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

}  // namespace platform
