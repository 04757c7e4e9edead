// CCatchUpState: what one Note object knows of the server's archive for its
// login's user and machine, so that every archived note reaches the program
// once, whether by datagram or by catch-up, also across restarts.
//
// The mark is the identifier up to which every note for the login has been
// taken by a program (GetNotes) or was none of its own; only a catch-up reply
// tells that nothing below an identifier is missing, so notes taken live
// above the mark are kept beside it, however many, until the mark passes
// them. Kept in the user's settings per user and machine. Within a process
// every note taken stays known, also below the mark: a copy may still come
// by datagram after a catch-up brought the note (a delivery pauses between
// its sends).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/fixed_record.h"

// The stored value (REG_BINARY): this head, then `count` identifiers taken
// above the mark, 4 bytes each.
class CatchUpMarkRecord : public platform::FixedRecord<12> {
 public:
  static constexpr size_t kMark = 0, kSet = 4, kCount = 8, kIds = 12;
  // More than a full archive's notes above the mark is no value of ours.
  static constexpr size_t kMaxValueSize = kIds + 4 * 65536;
  int32_t mark() const { return I32(kMark); }
  bool set() const { return U32(kSet) == 1; }
  uint32_t count() const { return U32(kCount); }
  void set_mark(int32_t v) { SetU32(kMark, static_cast<uint32_t>(v)); }
  void set_set(bool v) { SetU32(kSet, v ? 1 : 0); }
  void set_count(uint32_t v) { SetU32(kCount, v); }
};

class CCatchUpState {
 public:
  enum class Admission { kAdded, kDuplicate, kCacheFull };

  // Reads what is kept for the user and machine; for the user and machine
  // already loaded, adds it to what this process knows.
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
  // Writes the mark, once the program takes notes, when it has changed;
  // not while a catch-up hands notes over (it saves when it is done).
  void Save();
  // A catch-up hands notes over; off, it saves.
  void SetCatchingUp(bool on);

  bool has_mark() const;
  int32_t mark() const;
  bool lost(int32_t id) const;
  bool any_lost() const;

 private:
  void Advance();

  mutable std::mutex m_Lock;
  std::string m_ValueName;  // empty before a login
  bool m_bHasMark = false;
  int32_t m_nMark = 0;
  int32_t m_nKnown = 0;            // a catch-up saw everything up to here
  std::set<int32_t> m_Taken;       // every note taken in this process, and those kept above the mark
  std::set<int32_t> m_InCache;     // waiting for the program
  std::set<int32_t> m_Lost;        // the cache was full
  bool m_bTaking = false;          // the program has taken notes
  bool m_bChanged = false;
  bool m_bCatchingUp = false;
};
