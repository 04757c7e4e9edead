// An engine thread: waits on the network queue's event and hands every
// queued arrival to its handler, connections to ProcConnectMsg and datagrams
// to ProcUdpMsg.
#pragma once

#include <atomic>
#include <thread>

#include "server/engine/engine_context.h"
#include "server/network/net_queue.h"

// What an engine thread would do with a connection, done by the thread that
// accepted it, which saves the wake of an engine thread on a note's way: a
// post whose request has all arrived, while nothing waits in the queue and
// no other connection of its peer is in hand. False leaves the connection
// for the queue.
bool TakeConnectionNow(EngineContext& ctx, CNetQueue& queue, int socket, uint32_t peer);

class CNoteEngine {
 public:
  CNoteEngine(EngineContext& ctx, CNetQueue& queue, int thread_number)
      : m_Ctx(ctx), m_Queue(queue), m_nThread(thread_number) {}
  ~CNoteEngine() { Join(); }

  // Starts the thread running DoEngineLoop. False if it cannot be started.
  bool Start();
  // Sets the stop flag; the thread ends once it wakes (CNetQueue::WakeAll,
  // after the flag is set).
  void Stop() { m_bStop = true; }
  // Waits for the thread to end.
  void Join();

  // Takes every queued item it may handle each time it wakes, so no arrival
  // waits for the next one. True when it ended normally.
  bool DoEngineLoop();

 private:
  void Dispatch(const NetQueueItem& item, std::chrono::steady_clock::time_point arrived);

  EngineContext& m_Ctx;
  CNetQueue& m_Queue;
  const int m_nThread;
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};
