#include "server/storage/server_storage.h"

#include <optional>

#include "platform/file.h"
#include "platform/kernel/start_thread.h"
#include "platform/kernel/thread_priority.h"
#include "platform/machine.h"
#include "server/server_config.h"
#include "server/storage/stream_io.h"
#include "shared/log/server_log.h"

using namespace platform;

namespace {

constexpr char kVersionStream[] = "Note_DBVer";
// Unforced requests that wait in the transaction; the next one commits.
constexpr int kWaitingRequests = 6;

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
      CServerLog::Write("[InitStorage()] FAILED when opening storage file %s, hResult = %x", m_szFileName.c_str(),
                        static_cast<uint32_t>(hr));
    return SUCCEEDED(hr);
  }
  if (FAILED(Storage::CreateFile(m_szFileName, kStgmCreate | kStgmReadWrite | kStgmTransacted, &m_pRoot))) {
    CServerLog::Write("[InitStorage()] FAILED when creating storage file %s", m_szFileName.c_str());
    return false;
  }
  CServerLog::Write("[InitStorage()] Creating storage file %s", m_szFileName.c_str());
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
  m_bOpen = m_Groups.Open(*m_pRoot) && m_Clients.Open(*m_pRoot) && m_Archive.Open(*m_pRoot);
  if (m_bOpen) CommitAll();
  m_bOpen = m_bOpen && StartCommitter();
  return m_bOpen;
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
    m_CommitWake.wait(lock, [this] { return m_bCommitDue || m_bCommitterStop; });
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

void CServerStorage::Close() {
  StopCommitter();
  if (m_bOpen) CommitAll();
  m_bOpen = false;
  m_Groups.Close();
  m_Clients.Close();
  m_Archive.Close();
  m_pRoot.reset();
}

void CServerStorage::RequestCommit(bool forced) {
  if (s_bCommitsSuspended) return;
  int previous = m_nCommitRequests++;
  if (!forced && previous < kWaitingRequests) return;
  m_nCommitRequests = 0;
  if (forced) return CommitAll();
  {
    std::lock_guard lock(m_CommitLock);
    m_bCommitDue = true;
    m_nAskedOnProcessor = platform::CurrentProcessor();
  }
  m_CommitWake.notify_one();
}

void CServerStorage::CommitAll() {
  if (!m_pRoot) return;
  CommitImage image;
  HRESULT hr;
  {
    CNoteArchive::Locked archive_lock(m_Archive);
    m_Groups.Commit();
    m_Clients.Commit();
    m_Archive.Commit();
    hr = m_pRoot->TakeCommit(&image);
  }
  // A commit that cannot reach the disk (a full disk) leaves the file at the
  // previous commit and the changes in the transaction, where the next
  // commit takes them; only the log tells of it.
  if (SUCCEEDED(hr)) hr = m_pRoot->WriteCommit(image);
  if (FAILED(hr))
    CServerLog::Write("[CommitAll()] ERROR, failed to commit the database file, hResult = %x",
                      static_cast<uint32_t>(hr));
}
