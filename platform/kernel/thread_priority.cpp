#include "platform/kernel/thread_priority.h"

#include <sched.h>

namespace platform {

bool RunBehindOtherThreads() {
  sched_param param{};
  return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
}

}  // namespace platform
