// The network queue between the read thread, which only receives, and the
// engine threads, which handle what arrived: items in arrival order, and the
// manual-reset event "NoteNetEvent" that wakes the engine threads.
//
// The queue grows by 10 items whenever it is full and never overwrites an
// item it holds. All members are safe from any thread.
#pragma once

#include <memory>
#include <mutex>

#include "platform/kernel/event.h"
#include "server/network/net_queue_item.h"

class CNetQueue {
 public:
  static constexpr char kEventName[] = "NoteNetEvent";
  static constexpr size_t kInitialCapacity = 25;
  static constexpr size_t kGrowth = 10;

  // Allocates the first 25 slots and creates the event, not signalled.
  // False when the storage cannot be allocated.
  bool Create();

  // Appends a copy of the item and sets the event. False (the item dropped,
  // the held ones untouched) when the queue is full and cannot grow.
  bool Push(const NetQueueItem& item);
  // Takes the oldest item; false when the queue is empty.
  bool Pop(NetQueueItem* item);
  // Wakes every thread waiting on the event now, and leaves it reset.
  void Pulse();

  size_t capacity() const;
  size_t count() const;

 private:
  bool Grow();

  mutable std::mutex m_Lock;
  std::unique_ptr<NetQueueItem[]> m_Slots;
  size_t m_Capacity = 0;
  size_t m_Count = 0;
  size_t m_Head = 0;
  std::shared_ptr<platform::Event> m_Event;
};
