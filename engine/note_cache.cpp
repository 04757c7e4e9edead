#include "engine/note_cache.h"

bool CNoteCache::Add(const NoteRecord& note) {
  std::lock_guard lock(m_cs);
  for (int i = 0; i < kSlots; ++i) {
    if (m_Used[i]) continue;
    m_Slots[i] = note;
    m_Used[i] = true;
    ++m_nCount;
    return true;
  }
  return false;
}

bool CNoteCache::Take(NoteRecord* note) {
  std::lock_guard lock(m_cs);
  for (int i = 0; i < kSlots; ++i) {
    if (!m_Used[i]) continue;
    *note = m_Slots[i];
    m_Slots[i] = NoteRecord();
    m_Used[i] = false;
    --m_nCount;
    return true;
  }
  return false;
}

int CNoteCache::count() const {
  std::lock_guard lock(m_cs);
  return m_nCount;
}
