#include "server/storage/server_storage.h"

#include <algorithm>
#include <optional>

#include "platform/file.h"
#include "platform/kernel/start_thread.h"
#include "platform/kernel/thread_priority.h"
#include "platform/kernel/tick_count.h"
#include "platform/machine.h"
#include "server/server_config.h"
#include "server/storage/stream_io.h"
#include "shared/log/server_log.h"

using namespace platform;

namespace {

constexpr char kVersionStream[] = "Note_DBVer";
// Unforced requests that wait in the transaction; the next one commits.
constexpr int kWaitingRequests = 6;

const char* WhyNotOpened(HRESULT hr) {
  switch (hr) {
    case kStgEInvalidHeader: return "it is not a database file";
    case kStgEDocFileCorrupt: return "it is damaged";
    case kStgELockViolation: return "another program holds it open";
    case kStgEAccessDenied: return "the service may not read and write it";
    default: return "it cannot be read";
  }
}

}  // namespace

CServerStorage::CServerStorage() : m_Groups(*this), m_Clients(*this), m_Archive(*this) {}

CServerStorage::~CServerStorage() { Close(); }

bool CServerStorage::OpenFile() {
  // What is not a regular file counts as not empty, so it is never taken
  // for an interrupted creation.
  std::optional<uint64_t> size;
  bool exists = FileSize(m_szFileName, &size);
  if (exists && size == 0) {  // left behind by an interrupted creation
    DeleteFile(m_szFileName);
    exists = false;
  }
  MakeDirectories(m_szFileName.substr(0, m_szFileName.rfind('/')));
  if (exists) {
    // The passwords inside can be decrypted: nobody but the service may read
    // the file, also when an older version or a copy made it wider.
    bool was_open_to_others = false;
    bool restricted = RestrictToOwner(m_szFileName, &was_open_to_others);
    if (was_open_to_others && restricted)
      CServerLog::Write("[InitStorage()] Storage file %s could be read by other users; it is now readable by the "
                        "service only.",
                        m_szFileName.c_str());
    else if (was_open_to_others)
      CServerLog::Write("[InitStorage()] WARNING: storage file %s can be read by other users and its permissions "
                        "could not be changed.",
                        m_szFileName.c_str());
    HRESULT hr = Storage::OpenFile(m_szFileName, kStgmReadWrite | kStgmTransacted, &m_pRoot);
    if (FAILED(hr))
      CServerLog::Write("[InitStorage()] FAILED when opening storage file %s, hResult = %x: %s. The file is left as "
                        "it is. To restore it, put the last backup in its place (the README's \"Backing up the "
                        "database\"), or move it away to start with a new database; then start the service.",
                        m_szFileName.c_str(), static_cast<uint32_t>(hr), WhyNotOpened(hr));
    return SUCCEEDED(hr);
  }
  if (FAILED(Storage::CreateFile(m_szFileName, kStgmCreate | kStgmReadWrite | kStgmTransacted, &m_pRoot))) {
    CServerLog::Write("[InitStorage()] FAILED when creating storage file %s", m_szFileName.c_str());
    return false;
  }
  CServerLog::Write("[InitStorage()] Creating storage file %s", m_szFileName.c_str());
  m_bCreated = true;
  std::unique_ptr<Stream> version;
  uint8_t text[kVersionSize] = {};
  std::copy_n(kVersionText, sizeof kVersionText - 1, text);
  if (SUCCEEDED(StreamResult(m_pRoot->CreateStream(kVersionStream, kStgmCreate | kStgmReadWrite | kStgmShareExclusive,
                                                   &version))))
    WriteAt(*version, 0, text);
  return true;
}

bool CServerStorage::InitStorage(uint32_t max_users) {
  m_szFileName = CServerConfig::StoragePath();
  if (!OpenFile()) return false;
  m_Clients.SetMaxUsers(max_users < kMaxUsers ? max_users : kMaxUsers);
  m_bOpen = m_Groups.Open(*m_pRoot) && m_Clients.Open(*m_pRoot) && m_Archive.Open(*m_pRoot) && OpenJournal();
  if (m_bOpen) CommitAll();
  m_bOpen = m_bOpen && m_Journal.Start() && StartCommitter();
  return m_bOpen;
}

bool CServerStorage::OpenJournal() {
  std::vector<CNoteJournal::Entry> entries;
  if (!m_Journal.Open(m_szFileName + ".journal", !m_bCreated, &entries)) return false;
  const int taken = m_Archive.TakeBack(entries);
  if (taken > 0)
    CServerLog::Write("[InitStorage()] %d notes taken back from the note journal: the database file did not hold them.",
                      taken);
  return true;
}

bool CServerStorage::StartCommitter() {
  m_bCommitterStop = false;
  return platform::StartThread(&m_Committer, [this] { CommitLoop(); });
}

void CServerStorage::StopCommitter() {
  {
    std::lock_guard lock(m_CommitLock);
    m_bCommitterStop = true;
  }
  m_CommitWake.notify_one();
  if (m_Committer.joinable()) m_Committer.join();
}

void CServerStorage::CommitLoop() {
  // Deliveries and answers go first: a commit running beside them kept a
  // processor busy just when a note was to be received. On a machine kept
  // busy, commits come later and fold more changes into one.
  platform::RunBehindOtherThreads();
  std::unique_lock lock(m_CommitLock);
  for (;;) {
    auto due = [this] { return m_bCommitDue || m_bCommitterStop; };
    // What a failed commit left in the transaction is tried again every
    // second until there is room for it; a failure on another thread wakes
    // the committer for it.
    if (m_bCommitFailing)
      m_CommitWake.wait_for(lock, std::chrono::seconds(1), due);
    else
      m_CommitWake.wait(lock, [&] { return due() || m_bCommitFailing; });
    if (m_bCommitterStop) return;  // the close commits what is due
    m_bCommitDue = false;
    const int asked_on = m_nAskedOnProcessor;
    lock.unlock();
    // Waiting behind the next post's threads on their processor, the commit
    // made the kernel wake the service's read thread on an idle one, which
    // on some machines takes longer than the whole post.
    platform::KeepOffProcessor(asked_on);
    CommitAll();
    lock.lock();
  }
}

HRESULT CServerStorage::CommitWithin(std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  HRESULT hr = CommitAll();
  while (FAILED(hr) && std::chrono::steady_clock::now() < give_up) {
    platform::Sleep(200);
    hr = CommitAll();
  }
  return hr;
}

bool CServerStorage::Close() {
  StopCommitter();
  HRESULT hr = S_OK;
  if (m_bOpen) hr = CommitWithin(kStopPatience);
  // Posts whose notes wait for the journal hear whether they were kept.
  m_Journal.Stop(SUCCEEDED(hr) ? std::chrono::milliseconds(0) : kStopPatience);
  bool saved = true;
  if (m_bOpen && FAILED(hr)) {
    int64_t changes, notes;
    {
      std::lock_guard lock(m_SaveLock);
      changes = m_nChanges - m_nSavedChanges;
      notes = m_nNoteChanges - m_nSavedNoteChanges;
    }
    // Notes the journal wrote come back at the next start.
    const int64_t lost = changes - notes + m_Journal.NotesNotKept();
    CServerLog::Write("[Close()] ERROR, the database file %s could not be saved, hResult = %x: %lld changes since "
                      "its last commit are lost (%lld notes of them are kept in its note journal for the next "
                      "start).",
                      m_szFileName.c_str(), static_cast<uint32_t>(hr), static_cast<long long>(lost),
                      static_cast<long long>(notes - m_Journal.NotesNotKept()));
    saved = false;
  }
  m_bOpen = false;
  m_Groups.Close();
  m_Clients.Close();
  m_Archive.Close();
  m_pRoot.reset();
  return saved;
}

bool CServerStorage::RequestCommit(bool forced) {
  ++m_nChanges;
  if (s_bCommitsSuspended) return true;
  int previous = m_nCommitRequests++;
  if (!forced && previous < kWaitingRequests) return true;
  m_nCommitRequests = 0;
  if (forced) return SUCCEEDED(CommitAll());
  {
    std::lock_guard lock(m_CommitLock);
    m_bCommitDue = true;
    m_nAskedOnProcessor = platform::CurrentProcessor();
  }
  m_CommitWake.notify_one();
  return true;
}

void CServerStorage::NoteArchived() {
  ++m_nNoteChanges;
  RequestCommit(false);
}

HRESULT CServerStorage::CommitAll() {
  if (!m_pRoot) return S_OK;
  CommitImage image;
  HRESULT hr;
  CNoteJournal::Ticket journaled;
  int64_t changes, notes;
  {
    CNoteArchive::Locked archive_lock(m_Archive);
    // A change asks for its commit once it is made: counted before the
    // stores are committed, it is in the image.
    changes = m_nChanges;
    notes = m_nNoteChanges;
    journaled = m_Journal.Added();
    m_Groups.Commit();
    m_Clients.Commit();
    m_Archive.Commit();
    hr = m_pRoot->TakeCommit(&image);
  }
  // A commit that cannot reach the disk (a full disk) leaves the file at the
  // previous commit and the changes in the transaction, where the next
  // commit takes them; the committer tries again every second.
  if (SUCCEEDED(hr)) hr = m_pRoot->WriteCommit(image);
  if (FAILED(hr)) {
    if (!m_bCommitFailing.exchange(true)) {
      CServerLog::Write("[CommitAll()] ERROR, failed to commit the database file, hResult = %x",
                        static_cast<uint32_t>(hr));
      // Taken once, so that a committer about to wait sees the failure.
      { std::lock_guard lock(m_CommitLock); }
      m_CommitWake.notify_one();
    }
    return hr;
  }
  {
    std::lock_guard lock(m_SaveLock);
    m_nSavedChanges = std::max(m_nSavedChanges, changes);
    m_nSavedNoteChanges = std::max(m_nSavedNoteChanges, notes);
  }
  m_Journal.Committed(journaled);
  if (m_bCommitFailing.exchange(false))
    CServerLog::Write("[CommitAll()] The database file is committed again; the changes it could not take are in it.");
  return hr;
}
