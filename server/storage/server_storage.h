// The server's database: one compound file holding the group store, the
// client list and the note archive, opened transacted so that nothing
// reaches the disk before a commit.
//
// Commit policy: every change of a store asks for a commit, forced or not.
// Unforced requests are counted, and every seventh one (or any forced one)
// commits everything. A forced commit has reached the disk when its request
// returns; the seventh unforced request hands its commit to the committer
// thread and returns at once, so a note goes out without waiting for the
// disk. The committer runs behind every other thread of the machine, off
// the processor of the thread that asked. While commits are suspended (from
// program start until the service has started, and again from the start of
// its stop), requests do nothing; closing commits whatever is pending.
#pragma once

#include <atomic>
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
#include "shared/system_limits.h"

class CServerStorage {
 public:
  static constexpr char kVersionText[] = "1.53 BETA";
  static constexpr size_t kVersionSize = 100;

  CServerStorage();
  ~CServerStorage();
  CServerStorage(const CServerStorage&) = delete;
  CServerStorage& operator=(const CServerStorage&) = delete;

  // Opens the database at GroupSrvStg (creating it, its folders and its
  // elements as needed), commits once and starts the committer thread.
  // False leaves it closed.
  bool InitStorage(uint32_t max_users);
  // Stops the committer, commits everything pending and releases the file.
  void Close();
  bool is_open() const { return m_bOpen; }
  const std::string& file_name() const { return m_szFileName; }

  void RequestCommit(bool forced);
  // Commits the stores and the root, in that order, under the archive's
  // lock; the file is written after the lock is let go, so no store waits
  // for the disk.
  void CommitAll();

  // The shutting-down flag: while set, commit requests do nothing.
  static void SuspendCommits(bool suspended) { s_bCommitsSuspended = suspended; }

  CGroupStore& groups() { return m_Groups; }
  CNoteClientList& clients() { return m_Clients; }
  CNoteArchive& archive() { return m_Archive; }

 private:
  bool OpenFile();
  bool StartCommitter();
  void StopCommitter();
  void CommitLoop();

  static inline std::atomic<bool> s_bCommitsSuspended{true};

  std::string m_szFileName;
  std::unique_ptr<platform::Storage> m_pRoot;
  bool m_bOpen = false;
  std::atomic<int> m_nCommitRequests{0};
  std::thread m_Committer;
  std::mutex m_CommitLock;  // guards the two flags and the processor below
  std::condition_variable m_CommitWake;
  bool m_bCommitDue = false;
  bool m_bCommitterStop = false;
  int m_nAskedOnProcessor = -1;  // where the thread that asked for the commit ran
  CGroupStore m_Groups;
  CNoteClientList m_Clients;
  CNoteArchive m_Archive;
};
