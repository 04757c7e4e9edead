#include "server/storage/note_journal.h"

#include <array>

#include "platform/coding.h"
#include "platform/kernel/start_thread.h"
#include "shared/log/server_log.h"

using platform::JournalFile;

namespace {

// A frame: the entry's kind, the length of what follows the head, and the
// CRC-32 of it; then the entry's bytes.
constexpr size_t kFrameKind = 0, kFrameLength = 4, kFrameCheck = 8, kFrameHead = 12;
// No entry comes near this: an archive record holds one note.
constexpr uint32_t kMaxEntry = 1u << 20;

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

const char* Why(JournalFile::Result result) {
  switch (result) {
    case JournalFile::Result::kNoRoom: return "the disk is full";
    case JournalFile::Result::kDenied: return "it may not be written (a read-only file system?)";
    default: return "the system failed to write it";
  }
}

}  // namespace

bool CNoteJournal::Open(const std::string& path, bool keep, std::vector<Entry>* entries) {
  entries->clear();
  std::vector<uint8_t> bytes;
  if (JournalFile::Open(path, &m_pFile) != JournalFile::Result::kOk ||
      m_pFile->ReadAll(&bytes) != JournalFile::Result::kOk) {
    CServerLog::Write("[NoteJournal()] FAILED to open the note journal %s.", path.c_str());
    m_pFile.reset();
    return false;
  }
  if (!keep) bytes.clear();
  size_t at = 0;
  while (bytes.size() - at >= kFrameHead) {
    std::span<const uint8_t> head(bytes.data() + at, kFrameHead);
    const uint32_t kind = platform::GetFixed32(head, kFrameKind), length = platform::GetFixed32(head, kFrameLength);
    if ((kind != Entry::kNote && kind != Entry::kDeleted) || length > kMaxEntry ||
        bytes.size() - at - kFrameHead < length)
      break;
    std::span<const uint8_t> body(bytes.data() + at + kFrameHead, length);
    if (Crc32(body) != platform::GetFixed32(head, kFrameCheck)) break;
    entries->push_back({static_cast<Entry::Kind>(kind), {body.begin(), body.end()}});
    at += kFrameHead + length;
  }
  // The sound frames stay as the file's content; what lay behind them (a
  // frame cut short by a crash) goes with the first write.
  m_InFile.assign(bytes.begin(), bytes.begin() + static_cast<long>(at));
  if ((at < bytes.size() || !keep) && m_pFile->Replace(m_InFile) != JournalFile::Result::kOk) {
    CServerLog::Write("[NoteJournal()] FAILED to set aside the damaged end of the note journal %s.", path.c_str());
    m_pFile.reset();
    return false;
  }
  m_FileStart = 0;
  m_Added = m_Written = m_Committed = m_InFile.size();
  return true;
}

bool CNoteJournal::Start() {
  std::lock_guard lock(m_Lock);
  if (!m_pFile) return false;
  m_bStopping = false;
  m_bStarted = platform::StartThread(&m_Writer, [this] { WriteLoop(); });
  return m_bStarted;
}

void CNoteJournal::Stop(std::chrono::milliseconds patience) {
  {
    std::lock_guard lock(m_Lock);
    if (!m_bStarted) return;
    m_bStarted = false;
    m_bStopping = true;
    m_StopBy = std::chrono::steady_clock::now() + patience;
  }
  m_Wake.notify_all();
  if (m_Writer.joinable()) m_Writer.join();
}

CNoteJournal::Ticket CNoteJournal::AddNote(std::span<const uint8_t> record) { return Add(Entry::kNote, record); }

CNoteJournal::Ticket CNoteJournal::AddDeleted(int32_t id) {
  uint8_t bytes[4];
  platform::PutFixed32(bytes, 0, static_cast<uint32_t>(id));
  return Add(Entry::kDeleted, bytes);
}

CNoteJournal::Ticket CNoteJournal::Add(Entry::Kind kind, std::span<const uint8_t> bytes) {
  uint8_t head[kFrameHead];
  platform::PutFixed32(head, kFrameKind, kind);
  platform::PutFixed32(head, kFrameLength, static_cast<uint32_t>(bytes.size()));
  platform::PutFixed32(head, kFrameCheck, Crc32(bytes));
  std::lock_guard lock(m_Lock);
  m_Waiting.insert(m_Waiting.end(), head, head + kFrameHead);
  m_Waiting.insert(m_Waiting.end(), bytes.begin(), bytes.end());
  m_Added += kFrameHead + bytes.size();
  // A note is written once its post waits for it (WhenKept), after its
  // delivery has left: the write does not take a processor from under it.
  if (kind == Entry::kNote) ++m_nWaitingNotes;
  else m_Wake.notify_all();
  return m_Added;
}

void CNoteJournal::WhenKept(Ticket ticket, Kept kept) {
  std::unique_lock lock(m_Lock);
  if (ticket <= m_Written || m_bFailing || !m_bStarted) {
    const bool done = ticket <= m_Written;
    lock.unlock();
    return kept(done);
  }
  m_Waiters.emplace(ticket, std::move(kept));
  lock.unlock();
  m_Wake.notify_all();
}

bool CNoteJournal::CanKeep() const {
  std::lock_guard lock(m_Lock);
  return m_pFile && !m_bFailing;
}

CNoteJournal::Ticket CNoteJournal::Added() const {
  std::lock_guard lock(m_Lock);
  return m_Added;
}

void CNoteJournal::Committed(Ticket ticket) {
  std::lock_guard lock(m_Lock);
  if (ticket <= m_Committed) return;
  m_Committed = ticket;
  m_Wake.notify_all();
}

int CNoteJournal::NotesNotKept() const {
  std::lock_guard lock(m_Lock);
  return m_nWaitingNotes;
}

void CNoteJournal::WriteLoop() {
  std::unique_lock lock(m_Lock);
  auto next_try = std::chrono::steady_clock::now();
  for (;;) {
    const bool cut_due =
        m_Committed != m_CutFailedAt && m_Committed > m_FileStart && m_Committed - m_FileStart >= kCutBytes;
    if (m_Waiting.empty() && m_bStopping) {
      CutCommitted(lock, 1);
      break;
    }
    if (m_bFailing) {
      if (m_bStopping && std::chrono::steady_clock::now() >= m_StopBy) break;
      const auto until = m_bStopping ? std::min(next_try, m_StopBy) : next_try;
      if (m_Wake.wait_until(lock, until) == std::cv_status::no_timeout &&
          std::chrono::steady_clock::now() < until)
        continue;
    } else if (m_Waiting.empty() && !cut_due) {
      m_Wake.wait(lock);
      continue;
    }
    if (!m_Waiting.empty()) WriteWaiting(lock);
    if (m_bFailing) next_try = std::chrono::steady_clock::now() + kRetryInterval;
    else CutCommitted(lock, kCutBytes);
  }
  // What could not be written is lost with the process: every post still
  // waiting hears so.
  std::multimap<Ticket, Kept> told;
  told.swap(m_Waiters);
  lock.unlock();
  for (auto& [ticket, kept] : told) kept(false);
}

void CNoteJournal::WriteWaiting(std::unique_lock<std::mutex>& lock) {
  std::vector<uint8_t> batch;
  batch.swap(m_Waiting);
  const int notes = m_nWaitingNotes;
  const Ticket upto = m_Added;
  lock.unlock();
  JournalFile::Result result = m_pFile->Append(batch);
  if (result == JournalFile::Result::kOk) result = m_pFile->Sync();
  lock.lock();

  std::vector<Kept> done;
  bool kept = result == JournalFile::Result::kOk;
  if (kept) {
    m_InFile.insert(m_InFile.end(), batch.begin(), batch.end());
    m_nWaitingNotes -= notes;
    m_Written = upto;
    if (m_bFailing) CServerLog::Write("[NoteJournal()] The note journal is written again.");
    m_bFailing = false;
    auto end = m_Waiters.upper_bound(m_Written);
    for (auto it = m_Waiters.begin(); it != end; ++it) done.push_back(std::move(it->second));
    m_Waiters.erase(m_Waiters.begin(), end);
  } else {
    // Kept for the next try, ahead of what came meanwhile. A sync that
    // failed may have lost what the write put in the file: all of the
    // batch is written again.
    batch.insert(batch.end(), m_Waiting.begin(), m_Waiting.end());
    m_Waiting.swap(batch);
    if (!m_bFailing)
      CServerLog::Write("[NoteJournal()] ERROR, cannot write the note journal: %s. Posts are refused until it can "
                        "be written.",
                        Why(result));
    m_bFailing = true;
    for (auto& [ticket, waiter] : m_Waiters) done.push_back(std::move(waiter));
    m_Waiters.clear();
  }
  lock.unlock();
  for (Kept& k : done) k(kept);
  lock.lock();
}

void CNoteJournal::CutCommitted(std::unique_lock<std::mutex>& lock, size_t least) {
  if (m_bFailing || m_Committed <= m_FileStart || m_Committed - m_FileStart < least || m_Committed > m_Written) return;
  std::vector<uint8_t> rest(m_InFile.begin() + static_cast<long>(m_Committed - m_FileStart), m_InFile.end());
  const Ticket start = m_Committed;
  lock.unlock();
  const bool cut = m_pFile->Replace(rest) == JournalFile::Result::kOk;
  lock.lock();
  // A cut that fails leaves the file whole, and is tried again after the
  // next commit; what it would have cut is in the database.
  if (!cut) {
    m_CutFailedAt = start;
    return;
  }
  // Only this thread writes the file: nothing was added to it meanwhile.
  m_InFile.swap(rest);
  m_FileStart = start;
}
