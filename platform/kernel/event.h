// Events: the waitable flag that threads of one process signal each other
// with. A manual-reset event stays signalled until Reset; an auto-reset event
// releases one waiter and resets itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

class Event {
 public:
  enum class ResetMode { kManual, kAuto };

  Event(ResetMode reset, bool signaled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Set wakes its waiters after releasing the event's lock, so the event
  // must outlive the Set call itself: a waiter must not free it the moment
  // its wait returns while another thread may still be in Set.
  void Set();
  void Reset();
  // Releases the threads waiting now (manual) or one of them (auto), then
  // leaves the event not signalled. Threads that wait later are not released.
  void Pulse();
  // Waits until the event is signalled or timeout_ms elapse (kInfinite: no
  // limit). Returns true when signalled; an auto-reset event is then reset.
  bool Wait(uint32_t timeout_ms);

 private:
  bool TakeSignal(uint64_t generation);

  const bool manual_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool signaled_;
  uint64_t pulses_ = 0;       // manual pulses so far
  int waiters_ = 0;
  int pulse_tokens_ = 0;      // waiters an auto pulse may still release
};

// Named events inside one process: the first CreateNamedEvent makes the
// event, later calls with the same name (any case) get the same one until
// the last reference is released. They are not visible to other processes.
std::shared_ptr<Event> CreateNamedEvent(const std::string& name, Event::ResetMode reset, bool signaled);
// Null when no event of that name exists in this process.
std::shared_ptr<Event> OpenNamedEvent(const std::string& name);

}  // namespace platform
