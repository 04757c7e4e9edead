/*
 * Implements events with one mutex and one condition variable. Wait records the current pulse
 * generation, counts itself among the waiters and sleeps until TakeSignal reports a signal. Named
 * events live in a process-wide map of weak references, keyed by the case-folded name.
 */
#include "platform/kernel/event.h"

#include <chrono>
#include <map>

#include "platform/text/codepage.h"

namespace platform {

Event::Event(ResetMode reset, bool signaled) : manual_(reset == ResetMode::kManual), signaled_(signaled) {}

// Waiters are notified after the lock is released, so the one woken does not
// at once block again on the lock its waker still holds.
void Event::Set() {
  {
    std::lock_guard lock(mu_);
    signaled_ = true;
  }
  if (manual_) cv_.notify_all();
  else cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(mu_);
  signaled_ = false;
}

void Event::Pulse() {
  std::lock_guard lock(mu_);
  signaled_ = false;
  // A manual pulse bumps the generation, which releases only the waiters that recorded the old
  // one. An auto pulse grants one token, and only when someone is waiting, so the token is not
  // kept for later waiters.
  if (manual_) ++pulses_;
  else if (waiters_ > 0) pulse_tokens_ = 1;
  cv_.notify_all();
}

bool Event::TakeSignal(uint64_t generation) {
  if (manual_) return signaled_ || pulses_ != generation;
  if (signaled_) {
    signaled_ = false;
    return true;
  }
  if (pulse_tokens_ > 0) {
    --pulse_tokens_;
    return true;
  }
  return false;
}

bool Event::Wait(uint32_t timeout_ms) {
  std::unique_lock lock(mu_);
  uint64_t generation = pulses_;
  ++waiters_;
  auto ready = [&] { return TakeSignal(generation); };
  bool got;
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, ready);
    got = true;
  } else {
    got = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  // The last waiter to leave drops any unused token, so a pulse with no one left to take it cannot
  // release a later waiter.
  if (--waiters_ == 0) pulse_tokens_ = 0;
  return got;
}

namespace {

std::mutex g_names_mu;
std::map<std::string, std::weak_ptr<Event>>& Names() {
  static auto* names = new std::map<std::string, std::weak_ptr<Event>>;
  return *names;
}

}  // namespace

std::shared_ptr<Event> CreateNamedEvent(const std::string& name, Event::ResetMode reset, bool signaled) {
  std::lock_guard lock(g_names_mu);
  std::weak_ptr<Event>& slot = Names()[AnsiFoldCase(name)];
  // An expired slot yields null, and a new event is made. When the event already exists it is
  // returned and this call's reset and signaled are ignored.
  std::shared_ptr<Event> event = slot.lock();
  if (!event) {
    event = std::make_shared<Event>(reset, signaled);
    slot = event;
  }
  return event;
}

std::shared_ptr<Event> OpenNamedEvent(const std::string& name) {
  std::lock_guard lock(g_names_mu);
  auto it = Names().find(AnsiFoldCase(name));
  return it == Names().end() ? nullptr : it->second.lock();
}

}  // namespace platform
