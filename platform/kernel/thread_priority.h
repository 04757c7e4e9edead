// Background threads: work that may wait, such as writing a file, runs
// behind every other thread of the machine, so it never delays the threads
// that answer and deliver, even when all processors are busy.
#pragma once

namespace platform {

// Lowers the calling thread's scheduling priority for good (Linux:
// SCHED_IDLE): a thread that wakes takes its processor at once, and on a
// processor that other threads keep busy it still gets a small share, so its
// work is late but done. False when the system refuses (a seccomp filter
// without sched_setscheduler, say); the thread then runs as before.
bool RunBehindOtherThreads();

}  // namespace platform
