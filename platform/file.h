// Files opened the way the log writers need them: for writing, with no
// sharing. While one handle holds a path, every other open of that path,
// in this process or another, fails at once. A symbolic link (or anything
// but a regular file) where the file should be is never opened, so nobody
// who can write into a log's folder can send a service's lines elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ExclusiveFile {
 public:
  enum class Disposition {
    kOpenAlways,    // open, creating the file if missing
    kCreateAlways,  // open emptied, creating the file if missing
  };

  // Who may read a file that Open creates; an existing file keeps its mode.
  enum class Readers {
    kOwner,       // its owner only (0600)
    kLogReaders,  // its owner, and the group that reads the machine's logs:
                  // adm where the machine has it, else the process's group
                  // (0640)
  };

  // Null when the file cannot be opened, another handle holds it, or the
  // path's last component is a symbolic link.
  static std::unique_ptr<ExclusiveFile> Open(const std::string& path, Disposition disposition, Readers readers);
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  enum class Appended { kWhole, kNoRoom, kFailed };

  // Moves to the end and returns the position reached: the file's size.
  uint64_t SeekToEnd();
  // Writes all of data at the end, or nothing: a write cut short (the disk
  // full, the file system turned read-only) is taken back, so the file never
  // holds part of it. kNoRoom when the disk or the owner's quota is full.
  Appended Append(std::string_view data);

 private:
  explicit ExclusiveFile(int fd) : fd_(fd) {}
  int fd_;
};

// Takes every right to a file from everybody but its owner (a symbolic link
// is not followed). *was_open_to_others tells whether anybody else had one.
// Returns true when only the owner has rights afterwards.
bool RestrictToOwner(const std::string& path, bool* was_open_to_others);

// Removes a file. Returns false if it could not be removed.
bool DeleteFile(const std::string& path);

// Whether anything is at path, a symbolic link followed. If so, *size is
// its size in bytes when it is a regular file, and empty for anything else
// (a folder, a device).
bool FileSize(const std::string& path, std::optional<uint64_t>* size);

}  // namespace platform
