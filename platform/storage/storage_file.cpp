#include "platform/storage/storage_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>

#include "platform/storage/compound_file.h"

namespace platform {
namespace {

HRESULT FromErrno(int error, HRESULT otherwise) {
  switch (error) {
    case ENOENT: return kStgEFileNotFound;
    case ENOTDIR: return kStgEPathNotFound;
    case EACCES: case EPERM: case EROFS: return kStgEAccessDenied;
    case ENOSPC: case EDQUOT: return kStgEMediumFull;
    case ENOMEM: return kStgEInsufficientMemory;
    default: return otherwise;
  }
}

HRESULT WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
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
  int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENOENT ? kStgEPathNotFound : FromErrno(errno, kStgEAccessDenied);
  int rc;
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
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (n <= 0) hr = n < 0 ? FromErrno(errno, kStgEReadFault) : kStgEReadFault;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  close(fd);
  return hr;
}

HRESULT StorageFile::Replace(std::span<const uint8_t> bytes) const {
  std::string temp = path_ + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno, kStgEWriteFault);
  struct stat st;
  HRESULT hr = S_OK;
  if (stat(path_.c_str(), &st) == 0 && fchmod(fd, st.st_mode & 07777) != 0) hr = FromErrno(errno, kStgEWriteFault);
  if (SUCCEEDED(hr)) hr = WriteAll(fd, bytes);
  if (SUCCEEDED(hr) && fsync(fd) != 0) hr = FromErrno(errno, kStgEWriteFault);
  if (close(fd) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno, kStgEWriteFault);
  if (SUCCEEDED(hr) && rename(temp.c_str(), path_.c_str()) != 0) hr = FromErrno(errno, kStgEWriteFault);
  if (FAILED(hr)) {
    unlink(temp.c_str());
    return hr;
  }
  std::string folder = std::filesystem::path(path_).parent_path().string();
  return SyncFolder(folder.empty() ? "." : folder);
}

}  // namespace platform

