// The network queue between the read thread, which only receives, and the
// engine threads, which handle what arrived: items in arrival order, and the
// auto-reset event "NoteNetEvent" that wakes one engine thread per setting,
// so an arrival does not wake every thread for one of them to take it.
//
// The queue grows by 10 items whenever it is full, up to its bound, and
// never overwrites an item it holds. A peer's connections are served one at
// a time: while one is being handled, its others wait in the queue and the
// items behind them go first, so a peer with slow connections holds one
// engine thread at most; a connection handled without passing through the
// queue (HandleNow) counts the same. All members are safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/event.h"
#include "server/network/net_queue_item.h"

class CNetQueue {
 public:
  static constexpr char kEventName[] = "NoteNetEvent";
  static constexpr size_t kInitialCapacity = 25;
  static constexpr size_t kGrowth = 10;
  // About 1.3 MiB of items: four times the burst of ping answers that 500
  // clients send at once.
  static constexpr size_t kMaxItems = 2048;

  explicit CNetQueue(size_t max_items = kMaxItems) : m_MaxItems(max_items) {}

  // Allocates the first 25 slots (fewer when the bound is lower) and creates
  // the event, not signalled. False when the storage cannot be allocated.
  bool Create();

  // Appends a copy of the item, which arrived at `arrived`, and sets the
  // event. False (the item dropped, the held ones untouched) when the queue
  // is at its bound or cannot grow.
  bool Push(const NetQueueItem& item,
            std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now());
  // Takes the oldest item that may be handled now: a datagram, or a
  // connection of a peer none of whose connections is being handled. A
  // connection taken counts as being handled until Done. When items remain,
  // the event is set for another thread. False when there is no such item.
  // *arrived (when given) is when the item arrived, as Push was told.
  bool Pop(NetQueueItem* item, std::chrono::steady_clock::time_point* arrived = nullptr);
  // Whether the thread that accepted a connection of `peer` may handle it
  // itself instead of pushing it: only when nothing waits in the queue (it
  // would otherwise pass what came before it) and no connection of the peer
  // is being handled. True counts the connection as being handled, as Pop
  // does, until Done.
  bool HandleNow(uint32_t peer);
  // Tells the queue an item that Pop gave (or HandleNow let through) is
  // handled; a connection waiting behind it may then be taken, and the event
  // is set for it.
  void Done(const NetQueueItem& item);
  // Sets the event for the engine threads' stop, which they must not miss:
  // each thread that wakes for it sets it again for the next, so a thread
  // about to wait wakes as well as those waiting now.
  void WakeAll();

  size_t capacity() const;
  size_t count() const;
  size_t max_items() const { return m_MaxItems; }

 private:
  bool Grow();
  bool PeerFree(uint32_t peer) const;
  bool MayTake(const NetQueueItem& item) const;

  const size_t m_MaxItems;
  mutable std::mutex m_Lock;
  std::unique_ptr<NetQueueItem[]> m_Slots;
  std::unique_ptr<std::chrono::steady_clock::time_point[]> m_Arrived;  // beside each slot
  size_t m_Capacity = 0;
  size_t m_Count = 0;
  size_t m_Head = 0;
  std::map<uint32_t, size_t> m_Handling;  // peer → its connections being handled
  std::shared_ptr<platform::Event> m_Event;
};
