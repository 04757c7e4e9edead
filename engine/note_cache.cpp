/*
 * Keeps a ring of kSlots notes under one mutex; Add writes after the last waiting note, and Take
 * returns the oldest.
 */
#include "engine/note_cache.h"

bool CNoteCache::Add(const NoteRecord& note) {
  std::lock_guard lock(m_cs);
  if (m_nCount == kSlots) return false;
  m_Slots[(m_nFirst + m_nCount) % kSlots] = note;
  ++m_nCount;
  return true;
}

bool CNoteCache::Take(NoteRecord* note) {
  std::lock_guard lock(m_cs);
  if (m_nCount == 0) return false;
  *note = m_Slots[m_nFirst];
  // Clearing the slot leaves no old copy behind.
  m_Slots[m_nFirst] = NoteRecord();
  m_nFirst = (m_nFirst + 1) % kSlots;
  --m_nCount;
  return true;
}

int CNoteCache::count() const {
  std::lock_guard lock(m_cs);
  return m_nCount;
}
