// Background threads: work that may wait, such as writing a file, runs
// behind every other thread of the machine, so it never delays the threads
// that answer and deliver, even when all processors are busy; and it can be
// kept off the processor such a thread has just used.
#pragma once

namespace platform {

// Lowers the calling thread's scheduling priority for good (Linux:
// SCHED_IDLE): a thread that wakes takes its processor at once, and on a
// processor that other threads keep busy it still gets a small share, so its
// work is late but done. False when the system refuses (a seccomp filter
// without sched_setscheduler, say); the thread then runs as before.
bool RunBehindOtherThreads();

// The processor the calling thread runs on at this moment; -1 when the
// system cannot tell.
int CurrentProcessor();

// Keeps the calling thread off `processor` until its next call, on every
// other processor it was allowed at its first call. A thread waiting on a
// processor makes the kernel wake the next thread there on another, possibly
// idle, one. With no other processor allowed, or `processor` -1, the thread
// may run on all it was allowed. False when the system refuses; the thread
// then runs where it did.
bool KeepOffProcessor(int processor);

}  // namespace platform
