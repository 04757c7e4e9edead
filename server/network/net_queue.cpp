#include "server/network/net_queue.h"

#include <new>

bool CNetQueue::Create() {
  std::lock_guard lock(m_Lock);
  m_Slots.reset(new (std::nothrow) NetQueueItem[kInitialCapacity]);
  if (!m_Slots) return false;
  m_Capacity = kInitialCapacity;
  m_Count = m_Head = 0;
  m_Event = platform::CreateNamedEvent(kEventName, platform::Event::ResetMode::kManual, false);
  return true;
}

// Requires m_Lock. The held items move to the start of the new slots in
// queue order.
bool CNetQueue::Grow() {
  size_t capacity = m_Capacity + kGrowth;
  std::unique_ptr<NetQueueItem[]> slots(new (std::nothrow) NetQueueItem[capacity]);
  if (!slots) return false;
  for (size_t i = 0; i < m_Count; ++i) slots[i] = m_Slots[(m_Head + i) % m_Capacity];
  m_Slots = std::move(slots);
  m_Capacity = capacity;
  m_Head = 0;
  return true;
}

bool CNetQueue::Push(const NetQueueItem& item) {
  {
    std::lock_guard lock(m_Lock);
    if (!m_Slots || (m_Count == m_Capacity && !Grow())) return false;
    m_Slots[(m_Head + m_Count) % m_Capacity] = item;
    ++m_Count;
  }
  m_Event->Set();
  return true;
}

bool CNetQueue::Pop(NetQueueItem* item) {
  std::lock_guard lock(m_Lock);
  if (m_Count == 0) return false;
  *item = m_Slots[m_Head];
  --m_Count;
  m_Head = m_Count == 0 ? 0 : (m_Head + 1) % m_Capacity;
  return true;
}

void CNetQueue::Pulse() {
  if (m_Event) m_Event->Pulse();
}

size_t CNetQueue::capacity() const {
  std::lock_guard lock(m_Lock);
  return m_Capacity;
}

size_t CNetQueue::count() const {
  std::lock_guard lock(m_Lock);
  return m_Count;
}
