// Named kernel objects that the programs of one machine test each other by:
// files under $QUILLET_ROOT/run/ held with advisory locks, so an object dies
// with the last process that held it, however that process ended. A symbolic
// link (or anything but a regular file) under an object's name is never
// opened: creating that object fails, and testing it finds nothing.
#pragma once

#include <memory>
#include <string>

namespace platform {

// A mutex shared by the processes of a machine, like a named Windows mutex
// taken without waiting.
class MachineMutex {
 public:
  // Creates or opens the mutex. Null when the run folder or the object's
  // file cannot be used.
  static std::unique_ptr<MachineMutex> Create(const std::string& name);
  ~MachineMutex();

  // Takes the mutex if no other handle on the machine holds it. Returns true
  // if this handle holds it afterwards.
  bool TryAcquire();
  void Release();

 private:
  explicit MachineMutex(int fd) : fd_(fd) {}
  int fd_;
  bool held_ = false;
};

// A named event whose existence other processes of the machine can test: it
// exists while some process holds it (or until that process dies). Its
// signalled state is not shared between processes.
class MachineEvent {
 public:
  // Null when the run folder or the object's file cannot be used.
  static std::unique_ptr<MachineEvent> Create(const std::string& name);
  ~MachineEvent();

  // True while some process holds an event of that name.
  static bool Exists(const std::string& name);

 private:
  explicit MachineEvent(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
