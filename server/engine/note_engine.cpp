/*
 * Runs the engine threads. Each thread waits on the network queue's named event, then drains the
 * queue, handing connections to ProcConnectMsg and datagrams to ProcUdpMsg. Stopping needs the
 * flag set first and then a wake, because a thread looks at the flag only after waking or between
 * items.
 */
#include "server/engine/note_engine.h"

#include "platform/kernel/start_thread.h"
#include "server/engine/connect_requests.h"
#include "server/engine/udp_messages.h"
#include "shared/log/server_log.h"

bool CNoteEngine::Start() { return platform::StartThread(&m_Thread, [this] { DoEngineLoop(); }); }

void CNoteEngine::Join() {
  if (m_Thread.joinable()) m_Thread.join();
}

bool CNoteEngine::DoEngineLoop() {
  std::shared_ptr<platform::Event> event = platform::OpenNamedEvent(CNetQueue::kEventName);
  if (!event) {
    CServerLog::Write("[DoEngineLoop()] Unable to open netqueue event.");
    return false;
  }
  CServerLog::Write("[DoEngineLoop()] Starting note engine loop, thread number: %d.", m_nThread);
  while (!m_bStop) {
    event->Wait(platform::kInfinite);
    // The event wakes one thread at a time: one that finds the stop passes
    // the wake on, so no thread, also one about to wait, misses the stop.
    if (m_bStop) {
      event->Set();
      break;
    }
    NetQueueItem item;
    std::chrono::steady_clock::time_point arrived;
    // The flag is checked before each item, so a stop ends a drain after the item in hand. Done
    // marks the item finished once its handler has returned.
    while (!m_bStop && m_Queue.Pop(&item, &arrived)) {
      Dispatch(item, arrived);
      m_Queue.Done(item);
    }
  }
  CServerLog::Write("[DoEngineLoop()] Finished note engine loop, thread number = %d.", m_nThread);
  return true;
}

bool TakeConnectionNow(EngineContext& ctx, CNetQueue& queue, int socket, uint32_t peer) {
  if (!queue.HandleNow(peer)) return false;
  const bool taken = ProcPostNow(ctx, socket, peer);
  // Done follows on both outcomes, so the peer is free again afterwards whether or not the post
  // was taken.
  queue.Done(NetQueueItem::Connection(socket, peer));
  return taken;
}

void CNoteEngine::Dispatch(const NetQueueItem& item, std::chrono::steady_clock::time_point arrived) {
  switch (item.kind()) {
    case kNetItemConnection:
      ProcConnectMsg(m_Ctx, item.socket(), item.source_address());
      break;
    case kNetItemDatagram:
    case kNetItemMulticast:
      ProcUdpMsg(m_Ctx, item.datagram(), item.source_address(), arrived);
      break;
    default:
      break;  // not an arrival: dropped
  }
}
