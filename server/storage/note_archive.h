// The note archive: posted notes appended to the `NoteStore` stream of the
// `NoteArchive` storage, marked deleted in place, and compacted (rewritten
// without the deleted records) once enough of the stream is dead. An index in
// memory, sorted by identifier, points at the live records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/storage/compound_file.h"
#include "server/storage/note_journal.h"
#include "shared/records/archived_note.h"
#include "shared/records/archive_summary.h"

class CServerStorage;

class CNoteArchive {
 public:
  enum Result { kArchiveOk = 200, kArchiveFailed = -200, kArchiveNotFound = -201 };
  static constexpr int32_t kFirstId = 100;
  static constexpr int32_t kIdGapAfterRestart = 101;
  static constexpr uint64_t kCompactMinDeadBytes = 102400;

  // Holds the archive's lock for a scope (the commit of everything runs
  // under it).
  class Locked {
   public:
    explicit Locked(CNoteArchive& archive) : lock_(archive.m_cs) {}

   private:
    std::lock_guard<std::recursive_mutex> lock_;
  };

  explicit CNoteArchive(CServerStorage& db) : m_Db(db) {}

  bool Open(platform::Storage& root);
  void Close();
  // Publishes the archive's storage; the caller holds the lock.
  void Commit();

  // Blocks have the stream layout; an empty group or user block counts as
  // "none". kArchiveFailed without a text block or with a block whose size
  // disagrees with its head. The note goes into the note journal too;
  // *kept (when given) is how far the journal must have written for the
  // note to outlive a crash.
  Result ArchiveNote(std::span<const uint8_t> groups, std::span<const uint8_t> users,
                  std::optional<std::span<const uint8_t>> text, std::string_view user, std::string_view machine,
                  int32_t* id, CNoteJournal::Ticket* kept = nullptr);
  Result DeleteNote(int32_t id);
  // Whether archived notes can be kept now (the note journal can be
  // written), and a call once a note is kept or could not be.
  bool CanKeep();
  void WhenKept(CNoteJournal::Ticket ticket, CNoteJournal::Kept kept);
  // Takes back, at start-up, what the note journal holds and the stream
  // lacks: notes newer than the newest the stream holds, with their
  // identifiers and times, and the deletions. Returns the notes taken.
  int TakeBack(const std::vector<CNoteJournal::Entry>& entries);
  // Applies a new limit at once: the oldest notes beyond it are deleted.
  void SetMaxNotes(uint32_t max_notes);
  int NumNotes();
  // Summaries of the live notes, oldest first, as many as buffer_size
  // bytes hold.
  Result GetSummaries(size_t buffer_size, std::vector<ArchiveSummary>* summaries);
  Result GetDetails(int32_t id, ArchiveDetails* details);
  // Hands the live notes with an identifier above `since` to `take`, in
  // identifier order, until it returns false or none is left; a record that
  // cannot be read is passed over. Starts at the index, reads only those.
  void VisitNotesAbove(int32_t since, const std::function<bool(const ArchiveDetails&)>& take);

 private:
  struct IndexEntry {
    int32_t id, offset, length;
  };

  void BuildIndex();
  Result ReadDetails(const IndexEntry& entry, ArchiveDetails* details);
  Result DeleteLocked(int32_t id);
  void CompactionCheck();
  Result CompactNoteArch();
  // Reads the header at offset and checks that its record lies in the
  // stream; false ends a scan.
  bool ReadRecordHeader(uint64_t offset, uint64_t stream_size, ArchiveHeader* header);
  // Appends a whole record and indexes it; its identifier must be the largest.
  bool AppendRecord(std::span<const uint8_t> record, const ArchiveHeader& header);

  CServerStorage& m_Db;
  std::recursive_mutex m_cs;
  std::vector<IndexEntry> m_Index;  // sorted by identifier
  int32_t m_nNextId = kFirstId;
  uint32_t m_nMaxNotes = 1000;
  std::unique_ptr<platform::Storage> m_pArchive;
  std::unique_ptr<platform::Stream> m_pNotes;
};
