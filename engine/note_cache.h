// The note cache of one Note object: 50 received notes waiting for the
// client program, taken in the order they came. Safe from any thread.
#pragma once

#include <array>
#include <mutex>

#include "shared/records/note_record.h"

class CNoteCache {
 public:
  static constexpr int kSlots = 50;

  // Stores a note after the last one waiting; false when 50 are waiting.
  bool Add(const NoteRecord& note);
  // Takes the note that has waited longest; false when there is none.
  bool Take(NoteRecord* note);
  int count() const;

 private:
  // A ring: a note added while the program takes others still comes after
  // them, so a catch-up's notes reach the program in the archive's order.
  mutable std::mutex m_cs;
  std::array<NoteRecord, kSlots> m_Slots;
  int m_nFirst = 0;
  int m_nCount = 0;
};
