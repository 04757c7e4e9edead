/*
 * Implements StorageFile with POSIX calls: a flock on a side file that lasts as long as the
 * object, a whole-file read, and a whole-file replace that writes a temporary, flushes it, renames
 * it over the file and flushes the folder. The lock descriptor is the only descriptor kept open;
 * Read and Replace open the file again by path each time. Errors from errno go through FromErrno,
 * and each call supplies its own fallback code.
 */
#include "platform/storage/storage_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>

#include "platform/open_file.h"
#include "platform/storage/compound_file.h"

namespace platform {
namespace {

// Maps errno to the storage code a caller can act on, and anything unlisted to `otherwise`. ELOOP
// counts as access denied, which is the code the header gives for a symbolic link.
HRESULT FromErrno(int error, HRESULT otherwise) {
  switch (error) {
    case ENOENT: return kStgEFileNotFound;
    case ENOTDIR: return kStgEPathNotFound;
    case EACCES: case EPERM: case EROFS: case ELOOP: return kStgEAccessDenied;
    case ENOSPC: case EDQUOT: return kStgEMediumFull;
    case ENOMEM: return kStgEInsufficientMemory;
    default: return otherwise;
  }
}

HRESULT WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes leaves errno unset, so ENOSPC is passed instead and the result
    // is kStgEMediumFull.
    if (n <= 0) return FromErrno(n < 0 ? errno : ENOSPC, kStgEWriteFault);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return S_OK;
}

// Makes a rename inside `folder` durable.
HRESULT SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno, kStgEWriteFault);
  HRESULT hr = fsync(fd) == 0 ? S_OK : FromErrno(errno, kStgEWriteFault);
  close(fd);
  return hr;
}

}  // namespace

HRESULT StorageFile::Lock(const std::string& path, bool write, std::unique_ptr<StorageFile>* file) {
  // Owner only: whoever could open the side file could hold its lock and
  // keep the file's owner out.
  int fd = OpenNoFollow(path + ".lock", O_RDWR | O_CREAT, 0600);
  if (fd < 0) return errno == ENOENT ? kStgEPathNotFound : FromErrno(errno, kStgEAccessDenied);
  int rc;
  // LOCK_NB makes a conflicting lock fail at once rather than wait. Only an interrupted call is
  // retried, and on failure the descriptor is closed so that no lock stays held.
  while ((rc = flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    close(fd);
    return kStgELockViolation;
  }
  file->reset(new StorageFile(path, fd));
  return S_OK;
}

StorageFile::~StorageFile() { close(lock_fd_); }

bool StorageFile::Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

HRESULT StorageFile::Read(std::vector<uint8_t>* bytes) const {
  int fd = OpenNoFollow(path_, O_RDONLY);
  if (fd < 0) return FromErrno(errno, kStgEReadFault);
  struct stat st;
  HRESULT hr = fstat(fd, &st) == 0 ? S_OK : kStgEReadFault;
  try {
    if (SUCCEEDED(hr)) bytes->resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    hr = kStgEInsufficientMemory;
  }
  for (size_t done = 0; SUCCEEDED(hr) && done < bytes->size();) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A read that returns 0 before `done` reaches the fstat size means the file got shorter in the
    // meantime, and the loop ends with a read fault.
    if (n <= 0) hr = n < 0 ? FromErrno(errno, kStgEReadFault) : kStgEReadFault;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  close(fd);
  return hr;
}

HRESULT StorageFile::Replace(std::span<const uint8_t> bytes) const {
  std::string temp = path_ + ".new";
  // A ".new" left by a crash, or planted by someone who may write into the
  // folder, is removed, never written through; the new file is the owner's
  // alone from its first byte until it takes the old file's mode.
  unlink(temp.c_str());
  int fd = OpenNoFollow(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return FromErrno(errno, kStgEWriteFault);
  struct stat st;
  HRESULT hr = S_OK;
  // Only the permission bits of an existing regular file are copied; when the path is missing or
  // is not a regular file, the new file stays 0600.
  if (lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, st.st_mode & 07777) != 0)
    hr = FromErrno(errno, kStgEWriteFault);
  if (SUCCEEDED(hr)) hr = WriteAll(fd, bytes);
  if (SUCCEEDED(hr) && fsync(fd) != 0) hr = FromErrno(errno, kStgEWriteFault);
  // close can report a write error that fsync did not, so its result counts as long as nothing has
  // failed yet.
  if (close(fd) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno, kStgEWriteFault);
  if (SUCCEEDED(hr) && rename(temp.c_str(), path_.c_str()) != 0) hr = FromErrno(errno, kStgEWriteFault);
  if (FAILED(hr)) {
    unlink(temp.c_str());
    return hr;
  }
  std::string folder = std::filesystem::path(path_).parent_path().string();
  // A bare name such as "db.ql" has an empty parent, so the current folder is flushed.
  return SyncFolder(folder.empty() ? "." : folder);
}

}  // namespace platform

