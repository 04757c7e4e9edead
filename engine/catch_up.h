// CCatchUpState: what one Note object knows of the server's archive for its
// login's user and machine, so that every archived note reaches the program
// once, whether by datagram or by catch-up, also across restarts.
//
// The mark is the identifier up to which every note for the login has been
// taken by a program (GetNotes) or was none of its own; only a catch-up reply
// tells that nothing below an identifier is missing, so notes taken live
// above the mark are kept beside it (the most recent kMaxTaken) until the
// mark passes them. Kept in the user's settings per user and machine.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/fixed_record.h"

// The stored value (REG_BINARY): the mark, whether it was ever set, the
// number of identifiers taken above it, and those identifiers.
class CatchUpMarkRecord : public platform::FixedRecord<12 + 4 * 500> {
 public:
  static constexpr size_t kMark = 0, kSet = 4, kCount = 8, kIds = 12;
  static constexpr uint32_t kMaxIds = 500;
  int32_t mark() const { return I32(kMark); }
  bool set() const { return U32(kSet) == 1; }
  uint32_t count() const { return U32(kCount); }
  int32_t id(uint32_t i) const { return I32(kIds + 4 * i); }
  void set_mark(int32_t v) { SetU32(kMark, static_cast<uint32_t>(v)); }
  void set_set(bool v) { SetU32(kSet, v ? 1 : 0); }
  void set_count(uint32_t v) { SetU32(kCount, v); }
  void set_id(uint32_t i, int32_t v) { SetU32(kIds + 4 * i, static_cast<uint32_t>(v)); }
};

class CCatchUpState {
 public:
  enum class Admission { kAdded, kDuplicate, kCacheFull };

  // Forgets everything and reads what is kept for the user and machine.
  void Load(const std::string& user, const std::string& machine);
  // Lets a note in once: identifier 0 (not archived) always, another only
  // when it is neither waiting in the cache nor taken. add() puts it into the
  // cache (false when the cache is full: the note then holds the mark back,
  // so that a catch-up brings it again).
  Admission Admit(int32_t id, const std::function<bool()>& add);
  // The program took this note from the cache.
  void Taken(int32_t id);
  // A catch-up has seen every note for the login up to `known`; with no mark
  // kept yet, it becomes the mark and nothing older is shown.
  void Covered(int32_t known);
  // Writes the mark, once the program takes notes, when it has changed.
  void Save();

  bool has_mark() const;
  int32_t mark() const;
  bool lost(int32_t id) const;

 private:
  void Advance();

  mutable std::mutex m_Lock;
  std::string m_ValueName;  // empty before a login
  bool m_bHasMark = false;
  int32_t m_nMark = 0;
  int32_t m_nKnown = 0;            // a catch-up saw everything up to here
  std::set<int32_t> m_Taken;       // above the mark
  std::set<int32_t> m_InCache;     // waiting for the program
  std::set<int32_t> m_Lost;        // the cache was full
  bool m_bTaking = false;          // the program has taken notes
  bool m_bChanged = false;
};
