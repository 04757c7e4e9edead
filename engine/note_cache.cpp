#include "engine/note_cache.h"

bool CNoteCache::Add(const NoteRecord& note) {
  std::lock_guard lock(m_cs);
  for (int i = 0; i < kSlots; ++i) {
    if (m_used[i]) continue;
    m_slots[i] = note;
    m_used[i] = true;
    ++m_nCount;
    return true;
  }
  return false;
}

bool CNoteCache::Take(NoteRecord* note) {
  std::lock_guard lock(m_cs);
  for (int i = 0; i < kSlots; ++i) {
    if (!m_used[i]) continue;
    *note = m_slots[i];
    m_slots[i] = NoteRecord();
    m_used[i] = false;
    --m_nCount;
    return true;
  }
  return false;
}

int CNoteCache::count() const {
  std::lock_guard lock(m_cs);
  return m_nCount;
}
