// Per-thread message queues, as far as the programs use them: a thread makes
// its queue, others post to it by thread id, and the thread pumps it until
// the quit message arrives.
#pragma once

#include <cstdint>

namespace platform {

using ThreadId = uint32_t;

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmUser = 0x0400;

struct ThreadMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// The calling thread's id: unique among the live threads of the process.
ThreadId CurrentThreadId();

// Makes the calling thread's queue, so that posts to it succeed from now on.
// The queue goes away when the thread ends.
void CreateMessageQueue();

// Appends a message to a thread's queue. Returns false if that thread has no
// queue. Safe from any thread.
bool PostThreadMessage(ThreadId thread, const ThreadMessage& msg);
inline bool PostQuitMessageTo(ThreadId thread) { return PostThreadMessage(thread, {kWmQuit, 0, 0}); }

// Waits for the next message of the calling thread's queue (making the queue
// if needed). Returns false when that message is kWmQuit.
bool GetMessage(ThreadMessage* msg);

// Takes the next message without waiting. Returns false if the queue is empty.
bool PeekMessage(ThreadMessage* msg);

}  // namespace platform
