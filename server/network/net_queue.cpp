/*
 * Keeps the network queue as a ring of fixed records with an arrival time beside each, in two
 * parallel arrays indexed alike from m_Head, all under m_Lock. Push appends at (m_Head + m_Count)
 * % m_Capacity and grows both arrays when full. Pop scans from the head for the first item it may
 * take, closes the gap by moving the skipped items up one slot, and counts a taken connection in
 * m_Handling until Done. HandleNow and Done share that count, and each setting of the auto-reset
 * event is passed on while work remains.
 */
#include "server/network/net_queue.h"

#include <algorithm>
#include <new>

namespace {

// Connections of one peer handled at the same time.
constexpr size_t kHandledPerPeer = 1;

}  // namespace

bool CNetQueue::Create() {
  std::lock_guard lock(m_Lock);
  const size_t capacity = std::min(kInitialCapacity, m_MaxItems);
  // A bound of 0 leaves nothing to allocate: Create fails and m_Slots stays null, so Push then
  // refuses every item.
  if (capacity == 0) return false;
  m_Slots.reset(new (std::nothrow) NetQueueItem[capacity]);
  m_Arrived.reset(new (std::nothrow) std::chrono::steady_clock::time_point[capacity]);
  if (!m_Slots || !m_Arrived) return false;
  m_Capacity = capacity;
  m_Count = m_Head = 0;
  m_Handling.clear();
  // Auto reset: each Set wakes one waiting thread and clears itself.
  m_Event = platform::CreateNamedEvent(kEventName, platform::Event::ResetMode::kAuto, false);
  return true;
}

// Requires m_Lock. The held items move to the start of the new slots in
// queue order.
bool CNetQueue::Grow() {
  // With a bound of 30, 25 slots grow to 30; the next try gives min(40, 30) = 30, which is not
  // larger, so Grow fails and Push drops the item.
  size_t capacity = std::min(m_Capacity + kGrowth, m_MaxItems);
  if (capacity <= m_Capacity) return false;
  std::unique_ptr<NetQueueItem[]> slots(new (std::nothrow) NetQueueItem[capacity]);
  std::unique_ptr<std::chrono::steady_clock::time_point[]> arrived(
      new (std::nothrow) std::chrono::steady_clock::time_point[capacity]);
  if (!slots || !arrived) return false;
  for (size_t i = 0; i < m_Count; ++i) {
    // Unrolls the ring: with capacity 25, head 20 and 25 items, old slots 20..24 then 0..19 become
    // new slots 0..24.
    slots[i] = m_Slots[(m_Head + i) % m_Capacity];
    arrived[i] = m_Arrived[(m_Head + i) % m_Capacity];
  }
  m_Slots = std::move(slots);
  m_Arrived = std::move(arrived);
  m_Capacity = capacity;
  m_Head = 0;
  return true;
}

bool CNetQueue::Push(const NetQueueItem& item, std::chrono::steady_clock::time_point arrived) {
  {
    std::lock_guard lock(m_Lock);
    // A queue whose Create failed has no slots and refuses everything.
    if (!m_Slots || (m_Count == m_Capacity && !Grow())) return false;
    m_Slots[(m_Head + m_Count) % m_Capacity] = item;
    m_Arrived[(m_Head + m_Count) % m_Capacity] = arrived;
    ++m_Count;
  }
  // The event is set after the lock is released.
  m_Event->Set();
  return true;
}

// Requires m_Lock.
bool CNetQueue::PeerFree(uint32_t peer) const {
  auto it = m_Handling.find(peer);
  return it == m_Handling.end() || it->second < kHandledPerPeer;
}

// Requires m_Lock.
bool CNetQueue::MayTake(const NetQueueItem& item) const {
  return item.kind() != kNetItemConnection || PeerFree(item.source_address());
}

bool CNetQueue::Pop(NetQueueItem* item, std::chrono::steady_clock::time_point* arrived) {
  bool more;
  {
    std::lock_guard lock(m_Lock);
    size_t taken = 0;
    while (taken < m_Count && !MayTake(m_Slots[(m_Head + taken) % m_Capacity])) ++taken;
    if (taken == m_Count) return false;
    *item = m_Slots[(m_Head + taken) % m_Capacity];
    if (arrived) *arrived = m_Arrived[(m_Head + taken) % m_Capacity];
    // The items skipped move up one slot, keeping their order.
    for (size_t i = taken; i > 0; --i) {
      m_Slots[(m_Head + i) % m_Capacity] = m_Slots[(m_Head + i - 1) % m_Capacity];
      m_Arrived[(m_Head + i) % m_Capacity] = m_Arrived[(m_Head + i - 1) % m_Capacity];
    }
    --m_Count;
    // The shift filled the hole at taken and left the head slot stale, so the head moves past it;
    // an empty queue starts again at slot 0.
    m_Head = m_Count == 0 ? 0 : (m_Head + 1) % m_Capacity;
    // Counted under the same lock as the scan, so no other thread can take another connection of
    // this peer meanwhile.
    if (item->kind() == kNetItemConnection) ++m_Handling[item->source_address()];
    more = m_Count > 0;
  }
  // The thread that woke first reset the event; another must take the rest
  // while this one works.
  if (more) m_Event->Set();
  return true;
}

bool CNetQueue::HandleNow(uint32_t peer) {
  std::lock_guard lock(m_Lock);
  // Refused while anything is queued, even a datagram, so the new connection never overtakes it.
  if (m_Count > 0 || !PeerFree(peer)) return false;
  ++m_Handling[peer];
  return true;
}

void CNetQueue::Done(const NetQueueItem& item) {
  if (item.kind() != kNetItemConnection) return;
  bool waiting;
  {
    std::lock_guard lock(m_Lock);
    auto it = m_Handling.find(item.source_address());
    // The count is kept per peer, not per socket: Done for any connection of a peer releases one
    // of its places, and a peer with none counted is ignored.
    if (it == m_Handling.end()) return;
    if (--it->second == 0) m_Handling.erase(it);
    waiting = m_Count > 0;
  }
  // A waiting item may be this peer's next connection, which no thread could take until now.
  if (waiting) m_Event->Set();
}

void CNetQueue::WakeAll() {
  // Before Create there is no event, and the call does nothing.
  if (m_Event) m_Event->Set();
}

size_t CNetQueue::capacity() const {
  std::lock_guard lock(m_Lock);
  return m_Capacity;
}

size_t CNetQueue::count() const {
  std::lock_guard lock(m_Lock);
  return m_Count;
}
