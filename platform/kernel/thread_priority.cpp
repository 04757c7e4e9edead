/*
 * Wraps the Linux scheduler calls: the SCHED_IDLE policy, the current processor, and affinity
 * masks built from a per-thread copy of the set the thread was first allowed.
 */
#include "platform/kernel/thread_priority.h"

#include <sched.h>

#include <optional>

namespace platform {

bool RunBehindOtherThreads() {
  sched_param param{};
  return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
}

int CurrentProcessor() { return sched_getcpu(); }

bool KeepOffProcessor(int processor) {
  thread_local std::optional<cpu_set_t> allowed;
  if (!allowed) {
    cpu_set_t first;
    if (sched_getaffinity(0, sizeof first, &first) != 0) return false;
    allowed = first;
  }
  cpu_set_t set = *allowed;
  if (processor >= 0 && processor < CPU_SETSIZE) CPU_CLR(processor, &set);
  // For example, a first set of {2} with processor 2 leaves nothing, so the whole first set is
  // restored.
  if (CPU_COUNT(&set) == 0) set = *allowed;
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace platform
