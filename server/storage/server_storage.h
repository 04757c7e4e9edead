// The server's database: one compound file holding the group store, the
// client list and the note archive, opened transacted so that nothing
// reaches the disk before a commit.
//
// Commit policy: every change of a store asks for a commit, forced or not.
// Unforced requests are counted, and every seventh one (or any forced one)
// commits everything. A forced commit has reached the disk when its request
// returns, which says whether it did; the seventh unforced request hands its
// commit to the committer thread and returns at once, so a note goes out
// without waiting for the disk. The committer runs behind every other
// thread of the machine, off the processor of the thread that asked; after
// a commit that failed (a full disk) it tries again every second until one
// reaches the disk. While commits are suspended (from program start until
// the service has started, and again from the start of its stop), requests
// do nothing; closing commits whatever is pending.
//
// Archived notes do not wait for a commit to be kept: the note journal
// beside the file holds each one from its post's answer on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/storage/compound_file.h"
#include "server/storage/client_list.h"
#include "server/storage/group_store.h"
#include "server/storage/note_archive.h"
#include "server/storage/note_journal.h"
#include "shared/system_limits.h"

class CServerStorage {
 public:
  static constexpr char kVersionText[] = "1.53 BETA";
  static constexpr size_t kVersionSize = 100;

  CServerStorage();
  ~CServerStorage();
  CServerStorage(const CServerStorage&) = delete;
  CServerStorage& operator=(const CServerStorage&) = delete;

  // How long a stop that cannot save goes on trying before it gives up.
  static constexpr std::chrono::milliseconds kStopPatience{5000};

  // Opens the database at GroupSrvStg (creating it, its folders and its
  // elements as needed), takes back from the note journal the notes the
  // file lacks, commits once and starts the committer and the journal.
  // False leaves it closed.
  bool InitStorage(uint32_t max_users);
  // Stops the committer, commits everything pending (trying again for
  // kStopPatience while it fails) and releases the file. False, with a log
  // line telling how many changes are lost, when the commit never reached
  // the disk.
  bool Close();
  bool is_open() const { return m_bOpen; }
  const std::string& file_name() const { return m_szFileName; }

  // False when a forced commit did not reach the disk; the change then
  // stays in the transaction for a later commit.
  bool RequestCommit(bool forced);
  // An archived note asks for its unforced commit; the journal keeps it
  // meanwhile.
  void NoteArchived();
  // Commits the stores and the root, in that order, under the archive's
  // lock; the file is written after the lock is let go, so no store waits
  // for the disk.
  platform::HRESULT CommitAll();

  // The shutting-down flag: while set, commit requests do nothing.
  static void SuspendCommits(bool suspended) { s_bCommitsSuspended = suspended; }

  CGroupStore& groups() { return m_Groups; }
  CNoteClientList& clients() { return m_Clients; }
  CNoteArchive& archive() { return m_Archive; }
  CNoteJournal& journal() { return m_Journal; }

 private:
  bool OpenFile();
  bool OpenJournal();
  bool StartCommitter();
  void StopCommitter();
  void CommitLoop();
  // Commits until one reaches the disk or `patience` has passed.
  platform::HRESULT CommitWithin(std::chrono::milliseconds patience);

  static inline std::atomic<bool> s_bCommitsSuspended{true};

  std::string m_szFileName;
  std::unique_ptr<platform::Storage> m_pRoot;
  bool m_bOpen = false;
  bool m_bCreated = false;  // the file was made at this start
  std::atomic<int> m_nCommitRequests{0};
  std::thread m_Committer;
  std::mutex m_CommitLock;  // guards the two flags and the processor below
  std::condition_variable m_CommitWake;
  bool m_bCommitDue = false;
  bool m_bCommitterStop = false;
  int m_nAskedOnProcessor = -1;  // where the thread that asked for the commit ran
  std::atomic<bool> m_bCommitFailing{false};  // the last commit did not reach the disk
  // Changes asked to be committed (the notes among them), and how many of
  // each the file holds.
  std::atomic<int64_t> m_nChanges{0}, m_nNoteChanges{0};
  int64_t m_nSavedChanges = 0, m_nSavedNoteChanges = 0;  // under m_SaveLock
  std::mutex m_SaveLock;
  CNoteJournal m_Journal;
  CGroupStore m_Groups;
  CNoteClientList m_Clients;
  CNoteArchive m_Archive;
};
