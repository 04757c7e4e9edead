// Starting a thread, as a result: std::thread reports a thread the system
// cannot start by throwing, and callers here answer with a status instead.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace platform {

// Starts body on *thread. False, *thread untouched, when no thread can be
// started.
template <typename Body>
bool StartThread(std::thread* thread, Body&& body) {
  try {
    *thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace platform
