// Files opened the way the log writers need them: for writing, with no
// sharing. While one handle holds a path, every other open of that path,
// in this process or another, fails at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class ExclusiveFile {
 public:
  enum class Disposition {
    kOpenAlways,    // open, creating the file if missing
    kCreateAlways,  // open emptied, creating the file if missing
  };

  // Null when the file cannot be opened or another handle holds it.
  static std::unique_ptr<ExclusiveFile> Open(const std::string& path, Disposition disposition);
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // Moves to the end and returns the position reached: the file's size.
  uint64_t SeekToEnd();
  // Writes all of data at the current position. Returns false on failure.
  bool Write(std::string_view data);

 private:
  explicit ExclusiveFile(int fd) : fd_(fd) {}
  int fd_;
};

// Removes a file. Returns false if it could not be removed.
bool DeleteFile(const std::string& path);

// The local time, as the log lines show it.
struct LocalTime {
  int month, day, hour, minute, second;  // month 1-12
};
LocalTime GetLocalTime();

}  // namespace platform
