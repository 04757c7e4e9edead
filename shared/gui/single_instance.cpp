/*
 * Probes the other program's mutex first; the probe object is dropped when its block ends. Then it
 * takes its own mutex. A mutex that cannot be created is skipped rather than refused.
 */
#include "shared/gui/single_instance.h"

SingleInstance TakeSingleInstance(const char* own_mutex, const char* other_mutex, const QString& already_running,
                                  const QString& other_running) {
  SingleInstance result;
  {
    std::unique_ptr<platform::MachineMutex> other = platform::MachineMutex::Create(other_mutex);
    if (other && !other->TryAcquire()) {
      result.refusal = other_running;
      return result;
    }
  }
  result.held = platform::MachineMutex::Create(own_mutex);
  if (result.held && !result.held->TryAcquire()) {
    // Dropped so that a refused result never holds the mutex.
    result.held.reset();
    result.refusal = already_running;
    return result;
  }
  result.allowed = true;
  return result;
}
