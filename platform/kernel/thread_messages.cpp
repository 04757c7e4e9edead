/*
 * Keeps a table from each thread id to that thread's queue. A thread-local owner adds the queue on
 * first use and removes it when the thread exits. Posters look the queue up under the table lock,
 * then push under the queue's own lock, and the owning thread pops from it with or without
 * waiting.
 */
#include "platform/kernel/thread_messages.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<ThreadMessage> messages;
};

std::mutex g_mu;
std::map<ThreadId, std::shared_ptr<Queue>>& Queues() {
  // The table is allocated and never destroyed, so it stays usable by thread-exit destructors that
  // run late.
  static auto* queues = new std::map<ThreadId, std::shared_ptr<Queue>>;
  return *queues;
}

// Removes the thread's queue from the table when the thread ends.
struct QueueOwner {
  std::shared_ptr<Queue> queue;
  ~QueueOwner() {
    if (!queue) return;
    std::lock_guard lock(g_mu);
    Queues().erase(CurrentThreadId());
  }
};
thread_local QueueOwner t_owner;

Queue& OwnQueue() {
  CreateMessageQueue();
  return *t_owner.queue;
}

}  // namespace

ThreadId CurrentThreadId() { return static_cast<ThreadId>(syscall(SYS_gettid)); }

void CreateMessageQueue() {
  if (t_owner.queue) return;
  t_owner.queue = std::make_shared<Queue>();
  std::lock_guard lock(g_mu);
  Queues()[CurrentThreadId()] = t_owner.queue;
}

bool PostThreadMessage(ThreadId thread, const ThreadMessage& msg) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard lock(g_mu);
    auto it = Queues().find(thread);
    if (it == Queues().end()) return false;
    queue = it->second;
  }
  // The shared pointer taken under the table lock keeps the queue alive even if its thread ends
  // and removes it from the table meanwhile.
  std::lock_guard lock(queue->mu);
  queue->messages.push_back(msg);
  queue->cv.notify_one();
  return true;
}

bool GetMessage(ThreadMessage* msg) {
  Queue& queue = OwnQueue();
  std::unique_lock lock(queue.mu);
  queue.cv.wait(lock, [&] { return !queue.messages.empty(); });
  *msg = queue.messages.front();
  queue.messages.pop_front();
  // The quit message is still copied out and removed, and only the return value marks it.
  return msg->message != kWmQuit;
}

bool PeekMessage(ThreadMessage* msg) {
  Queue& queue = OwnQueue();
  std::lock_guard lock(queue.mu);
  if (queue.messages.empty()) return false;
  *msg = queue.messages.front();
  queue.messages.pop_front();
  return true;
}

}  // namespace platform
