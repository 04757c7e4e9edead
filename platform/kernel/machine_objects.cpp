#include "platform/kernel/machine_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/machine.h"
#include "platform/open_file.h"
#include "platform/text/codepage.h"

namespace platform {
namespace {

// Object names are case-insensitive and may hold any character but '\'.
std::string ObjectFile(const std::string& name, const char* kind) {
  std::string file;
  for (char c : AnsiFoldCase(name)) file.push_back(c == '/' ? '_' : c);
  return MachineRoot() + "/run/" + file + kind;
}

// Every user of the machine may write into the run folder: a link planted
// under an object's name is refused, never followed.
int OpenObject(const std::string& name, const char* kind) {
  if (!MakeDirectories(MachineRoot() + "/run")) return -1;
  return OpenNoFollow(ObjectFile(name, kind), O_RDWR | O_CREAT, 0666);
}

int LockNoWait(int fd, int op) {
  int rc;
  while ((rc = flock(fd, op | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return rc;
}

}  // namespace

std::unique_ptr<MachineMutex> MachineMutex::Create(const std::string& name) {
  int fd = OpenObject(name, ".mutex");
  return fd < 0 ? nullptr : std::unique_ptr<MachineMutex>(new MachineMutex(fd));
}

MachineMutex::~MachineMutex() { close(fd_); }

bool MachineMutex::TryAcquire() {
  if (!held_) held_ = LockNoWait(fd_, LOCK_EX) == 0;
  return held_;
}

void MachineMutex::Release() {
  if (held_) flock(fd_, LOCK_UN);
  held_ = false;
}

// The holders of an event keep an open-file-description read lock on its
// file; a tester asks whether a write lock would conflict, without taking one.
std::unique_ptr<MachineEvent> MachineEvent::Create(const std::string& name) {
  int fd = OpenObject(name, ".event");
  if (fd < 0) return nullptr;
  struct flock lk{};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  int rc;
  while ((rc = fcntl(fd, F_OFD_SETLKW, &lk)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<MachineEvent>(new MachineEvent(fd));
}

MachineEvent::~MachineEvent() { close(fd_); }

bool MachineEvent::Exists(const std::string& name) {
  int fd = OpenNoFollow(ObjectFile(name, ".event"), O_RDONLY);
  if (fd < 0) return false;
  struct flock lk{};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace platform
