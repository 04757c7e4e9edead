// The note journal: every note the archive takes, and every note deleted
// from it, is added to a file beside the database ("<database>.journal")
// and synced before a post is answered, so a note answered as accepted
// outlives a crash or a power cut that comes before the database's next
// commit. Posts that arrive together share one sync, made by the journal's
// own thread. What a commit of the database holds is cut from the file once
// enough of it has gathered; at start-up the archive takes back from the
// file what the database lacks.
//
// When the file cannot be written (a full disk, a read-only file system),
// what waits stays in memory and is tried again every second; until it is
// written, CanKeep is false and every post waiting for it hears that its
// note was not kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/journal_file.h"

class CNoteJournal {
 public:
  // How far the journal had come with an addition: everything up to it is
  // kept once the journal has written that far.
  using Ticket = uint64_t;
  using Kept = std::function<void(bool kept)>;

  struct Entry {
    enum Kind : uint32_t { kNote = 1, kDeleted = 2 } kind;
    std::vector<uint8_t> bytes;  // an archive record, or the deleted note's identifier
  };

  // What the commit of the database holds, once written, is cut from the
  // file when at least this much of it has gathered.
  static constexpr size_t kCutBytes = 256 * 1024;
  static constexpr std::chrono::milliseconds kRetryInterval{1000};

  CNoteJournal() = default;
  ~CNoteJournal() { Stop(std::chrono::milliseconds(0)); }
  CNoteJournal(const CNoteJournal&) = delete;
  CNoteJournal& operator=(const CNoteJournal&) = delete;

  // Opens the file (creating it) and gives the sound entries it holds, in
  // the order they were added; a frame cut short or damaged ends them.
  // Without keep, the file is emptied instead: its entries belonged to a
  // database that is gone. False when the file cannot be opened or read.
  bool Open(const std::string& path, bool keep, std::vector<Entry>* entries);
  // Starts the thread that writes. False when it cannot be started.
  bool Start();
  // Writes what waits, trying again for at most `patience` while it fails,
  // and ends the thread; every waiting post is told. A journal whose every
  // entry the database holds is left empty. Later calls do nothing.
  void Stop(std::chrono::milliseconds patience);

  Ticket AddNote(std::span<const uint8_t> record);
  Ticket AddDeleted(int32_t id);
  // Calls kept(true) once everything up to ticket is on the disk, or
  // kept(false) when writing it failed; on the journal's thread, or at once.
  void WhenKept(Ticket ticket, Kept kept);
  // False while the file cannot be written.
  bool CanKeep() const;
  // Everything added so far.
  Ticket Added() const;
  // The database holds every entry up to ticket on its disk.
  void Committed(Ticket ticket);
  // Notes added and not written (lost, should the process end now).
  int NotesNotKept() const;

 private:
  Ticket Add(Entry::Kind kind, std::span<const uint8_t> bytes);
  void WriteLoop();
  // Writes what waits; the lock is let go while the file is written.
  void WriteWaiting(std::unique_lock<std::mutex>& lock);
  // Cuts what the database holds from the file once at least `least` bytes
  // of it have gathered.
  void CutCommitted(std::unique_lock<std::mutex>& lock, size_t least);

  std::unique_ptr<platform::JournalFile> m_pFile;
  std::thread m_Writer;
  mutable std::mutex m_Lock;  // guards everything below
  std::condition_variable m_Wake;
  std::vector<uint8_t> m_Waiting;      // added, not yet written
  int m_nWaitingNotes = 0;             // the notes among them
  std::vector<uint8_t> m_InFile;       // what the file holds, from m_FileStart on
  Ticket m_FileStart = 0;              // the ticket of the file's first byte
  Ticket m_Added = 0;
  Ticket m_Written = 0;
  Ticket m_Committed = 0;
  Ticket m_CutFailedAt = 0;  // a cut up to here failed: not tried again before the next commit
  std::multimap<Ticket, Kept> m_Waiters;
  bool m_bFailing = false;
  bool m_bStopping = false;
  bool m_bStarted = false;
  std::chrono::steady_clock::time_point m_StopBy;
};
