#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

std::unique_ptr<ExclusiveFile> ExclusiveFile::Open(const std::string& path, Disposition disposition) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0 || (disposition == Disposition::kCreateAlways && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<ExclusiveFile>(new ExclusiveFile(fd));
}

ExclusiveFile::~ExclusiveFile() { close(fd_); }

uint64_t ExclusiveFile::SeekToEnd() {
  off_t end = lseek(fd_, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool ExclusiveFile::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

LocalTime GetLocalTime() {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return {t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace platform
