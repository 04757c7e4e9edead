/*
 * Backs JournalFile with POSIX file calls, and FromErrno turns every system failure into a Result.
 * Append writes at the end of the file and cuts it back to its old length when the write fails.
 * Sync flushes the file's data. Replace writes a sibling file, flushes it, renames it over the
 * path, adopts its descriptor and then flushes the containing folder.
 */
#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/open_file.h"

namespace platform {
namespace {

using Result = JournalFile::Result;

Result FromErrno(int error) {
  switch (error) {
    case ENOSPC: case EDQUOT: return Result::kNoRoom;
    case EROFS: case EACCES: case EPERM: case ELOOP: case EINVAL: return Result::kDenied;
    default: return Result::kFailed;
  }
}

// write may take only part of the span, so the loop resends the rest and retries on EINTR. A write
// that takes zero bytes is read as a full disk.
Result WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? Result::kNoRoom : FromErrno(errno);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return Result::kOk;
}

Result SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent path, so the current folder "." is opened instead.
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  Result result = fsync(fd) == 0 ? Result::kOk : FromErrno(errno);
  close(fd);
  return result;
}

}  // namespace

Result JournalFile::Open(const std::string& path, std::unique_ptr<JournalFile>* file) {
  int fd = OpenNoFollow(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return FromErrno(errno);
  file->reset(new JournalFile(path, fd));
  return Result::kOk;
}

JournalFile::~JournalFile() { close(fd_); }

Result JournalFile::ReadAll(std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (lseek(fd_, 0, SEEK_SET) < 0) return FromErrno(errno);
  uint8_t block[65536];
  for (;;) {
    ssize_t n = read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return Result::kOk;
    bytes->insert(bytes->end(), block, block + n);
  }
}

Result JournalFile::Append(std::span<const uint8_t> data) {
  // The length before writing is kept so that a partial write can be cut back to it, leaving the
  // file as it was.
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) return FromErrno(errno);
  Result result = WriteAll(fd_, data);
  if (result != Result::kOk) (void)!ftruncate(fd_, end);
  return result;
}

Result JournalFile::Sync() { return fdatasync(fd_) == 0 ? Result::kOk : FromErrno(errno); }

Result JournalFile::Replace(std::span<const uint8_t> bytes) {
  const std::string temp = path_ + ".new";
  // One left by a crash, or planted, is removed rather than written through.
  unlink(temp.c_str());
  int fd = OpenNoFollow(temp, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return FromErrno(errno);
  Result result = WriteAll(fd, bytes);
  if (result == Result::kOk && fsync(fd) != 0) result = FromErrno(errno);
  if (result == Result::kOk && rename(temp.c_str(), path_.c_str()) != 0) result = FromErrno(errno);
  if (result != Result::kOk) {
    close(fd);
    unlink(temp.c_str());
    return result;
  }
  // After the rename the old descriptor still refers to the replaced content, so the new
  // descriptor is adopted for later reads and appends.
  close(fd_);
  fd_ = fd;
  return SyncFolderOf(path_);
}

}  // namespace platform
