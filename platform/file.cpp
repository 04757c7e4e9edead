/*
 * Implements the log files on POSIX. Open first tries to create the file exclusively at 0600 and
 * widens it for log readers only when this call created it. Otherwise it opens the existing file
 * without creating, takes a non-blocking exclusive flock and, for kCreateAlways, truncates only
 * once the lock is held. Append remembers the end before writing and cuts the file back there when
 * a write fails.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/open_file.h"

namespace platform {
namespace {

// The group Debian gives the readers of the machine's logs.
bool LogReadersGroup(gid_t* gid) {
  long size = sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit, and 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  group entry{};
  group* found = nullptr;
  if (getgrnam_r("adm", &entry, buf.data(), buf.size(), &found) != 0 || !found) return false;
  *gid = found->gr_gid;
  return true;
}

// A file created 0600, then opened to its readers: never wider on the way.
void OpenToReaders(int fd, ExclusiveFile::Readers readers) {
  if (readers != ExclusiveFile::Readers::kLogReaders) return;
  gid_t adm;
  // A uid of -1 leaves the owner as it is; when adm is missing or the change fails, the file keeps
  // the group it was created with.
  if (LogReadersGroup(&adm)) (void)!fchown(fd, static_cast<uid_t>(-1), adm);
  // The mode goes from 0600 to 0640 only after the group is set.
  fchmod(fd, 0640);
}

}  // namespace

std::unique_ptr<ExclusiveFile> ExclusiveFile::Open(const std::string& path, Disposition disposition,
                                                   Readers readers) {
  // With O_EXCL, creation and the readers' mode happen only for a file this call made.
  int fd = OpenNoFollow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    OpenToReaders(fd, readers);
  } else if (errno == EEXIST) {
    // An existing file is opened without O_CREAT, so its mode is left alone.
    fd = OpenNoFollow(path, O_WRONLY);
  }
  if (fd < 0) return nullptr;
  int rc;
  // LOCK_NB makes a held file fail at once; only an interrupted call is retried.
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  // Truncation waits for the lock, so a file another handle holds is never emptied.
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

ExclusiveFile::Appended ExclusiveFile::Append(std::string_view data) {
  // start is the size the file is cut back to if a write fails.
  const off_t start = lseek(fd_, 0, SEEK_END);
  if (start < 0) return Appended::kFailed;
  while (!data.empty()) {
    ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A short write is continued with the rest of data.
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // A write of 0 bytes counts as no room.
    const bool no_room = n == 0 || errno == ENOSPC || errno == EDQUOT;
    (void)!ftruncate(fd_, start);
    return no_room ? Appended::kNoRoom : Appended::kFailed;
  }
  return Appended::kWhole;
}

bool RestrictToOwner(const std::string& path, bool* was_open_to_others) {
  *was_open_to_others = false;
  int fd = OpenNoFollow(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st{};
  bool restricted = fstat(fd, &st) == 0;
  // A mode with no group or other bits, such as 0400, is left unchanged and reported as not open
  // to others.
  if (restricted && (st.st_mode & 077) != 0) {
    *was_open_to_others = true;
    // Masking with 0700 keeps the owner's bits only: 0644 and 0604 both become 0600.
    restricted = fchmod(fd, st.st_mode & 0700) == 0;
  }
  close(fd);
  return restricted;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool FileSize(const std::string& path, std::optional<uint64_t>* size) {
  struct stat st{};
  // stat follows a symbolic link, so a link reports its target's size.
  if (stat(path.c_str(), &st) != 0) return false;
  *size = S_ISREG(st.st_mode) ? std::optional<uint64_t>(static_cast<uint64_t>(st.st_size)) : std::nullopt;
  return true;
}

}  // namespace platform
