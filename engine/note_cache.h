// The note cache of one Note object: 50 received notes waiting for the
// client program, taken lowest slot first. Safe from any thread.
#pragma once

#include <array>
#include <mutex>

#include "shared/records/note_record.h"

class CNoteCache {
 public:
  static constexpr int kSlots = 50;

  // Stores a note in the lowest free slot; false when all 50 are taken.
  // A slot's use is kept beside it, so a note with an empty text is stored
  // and taken like any other.
  bool Add(const NoteRecord& note);
  // Takes the note of the lowest slot in use; false when there is none.
  bool Take(NoteRecord* note);
  int count() const;

 private:
  mutable std::mutex m_cs;
  std::array<NoteRecord, kSlots> m_Slots;
  std::array<bool, kSlots> m_Used{};
  int m_nCount = 0;
};
