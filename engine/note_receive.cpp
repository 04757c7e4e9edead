// Note: what the network object hands over (notes, pings, probes, the
// server's session and subscription messages) and the note cache that the
// client program empties with GetNotes.
#include <random>
#include <system_error>

#include "engine/note.h"
#include "engine/ping_answer.h"
#include "engine/quillcore_log.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"

using platform::E_POINTER;
using platform::HRESULT;
using platform::S_OK;
using platform::VARIANT;

// Only a null variant fails; every other datagram, including one with an unknown id, returns S_OK
// once its handler has run.
HRESULT CNote::MsgRecvHandler(VARIANT* vMsgArray) {
  if (!vMsgArray) return E_POINTER;
  std::vector<uint8_t> bytes;
  platform::ReadByteArrayVariant(*vMsgArray, &bytes);
  Datagram datagram = ReceivedDatagram(bytes);
  QUILLCORE_LOG(CEngineLog::kVerbose, "Recieved message, message type: %d.", datagram.id());
  switch (datagram.id()) {
    case kMsgNote: OnNote(datagram); break;
    case kMsgPing: OnPing(datagram); break;
    case kMsgServerInfo: OnServerInfo(datagram); break;
    case kMsgMulticastProbe: OnProbe(datagram); break;
    // The session id is cleared, so the next request or server call carries 0 as its session.
    case kMsgSessionCleared: m_dwSecureID = 0; break;
    // The reload is wanted only for its effect on m_Groups. The list it returns lands in the local
    // Variant and is dropped when this case ends.
    case kMsgSubscriptionsChanged: {
      uint32_t count = 0, size = 0;
      platform::Variant list;
      GetMySubscribedGroups(&count, &size, list.get());
      break;
    }
    default: break;
  }
  return S_OK;
}

// The groups are loaded on first use. A failed load leaves them unloaded, so this returns false
// and the next call tries again.
bool CNote::GroupsKnown() {
  if (!m_Groups.loaded()) {
    uint32_t count = 0, size = 0;
    platform::Variant list;
    GetMySubscribedGroups(&count, &size, list.get());
  }
  return m_Groups.loaded();
}

void CNote::OnNote(const Datagram& datagram) {
  GroupsKnown();
  NoteDatagram note = ReceivedDatagram<NoteDatagram>(datagram.bytes());
  // A note with no group always passes. A group note is kept only if its group is among this
  // user's subscribed groups.
  if (!note.group().empty() && !m_Groups.Contains(note.group())) return;

  const NoteRecord record = note.Received();
  // Admit decides by archive id and runs the lambda only to add a new note. A duplicate returns
  // without any window message. A full cache is logged but still falls through, so the window is
  // told the cache's current count.
  switch (m_CatchUp.Admit(note.archive_id(), [&] { return m_Cache.Add(record); })) {
    case CCatchUpState::Admission::kDuplicate:
      QUILLCORE_LOG(CEngineLog::kVerbose, "Note %d already received, dropped.", note.archive_id());
      return;
    case CCatchUpState::Admission::kCacheFull: QUILLCORE_LOG(CEngineLog::kNormal, "Error adding note to cache."); break;
    case CCatchUpState::Admission::kAdded: break;
  }
  platform::PostWindowMessage(m_hNotifyWnd, kNoteArrivalMessage, static_cast<uintptr_t>(m_Cache.count()), 0);
}

void CNote::OnPing(const Datagram& datagram) {
  // r runs from 0 to 32767 and is combined with the ping's window to spread the delay of each
  // answer.
  thread_local std::mt19937 random{std::random_device{}()};
  uint32_t r = std::uniform_int_distribution<uint32_t>(0, 32767)(random);
  uint32_t delay = PingDelay(ReceivedDatagram<PingDatagram>(datagram.bytes()).window_ms(), r);

  UserDatagram alive(kMsgAlive);
  {
    std::lock_guard lock(m_ClientLock);
    alive.set_user(m_ClientMach.szUserName());
    alive.set_machine(m_ClientMach.szMachineName());
    alive.set_version(m_ClientMach.szQuilletVers());
    alive.set_machine_type(m_ClientMach.dwMachType());
  }

  std::lock_guard lock(m_PingLock);
  // This reaps finished answer threads. done is the thread's last store, so joining one is prompt.
  // Without this loop the list would grow by one thread per ping.
  for (auto it = m_PingAnswers.begin(); it != m_PingAnswers.end();) {
    if (*it->done) {
      it->thread.join();
      it = m_PingAnswers.erase(it);
    } else {
      ++it;
    }
  }
  if (m_bPingsStopped) return;
  // A manual-reset event lets a single Set release every waiting answer thread. It stays set until
  // AllowPingAnswers resets it.
  if (!m_pPingStop) m_pPingStop = std::make_unique<platform::Event>(platform::Event::ResetMode::kManual, false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // The answer waits on its own thread; a shutdown ends the wait, so no
    // answer ever goes out through a released network object.
    m_PingAnswers.push_back({std::thread([this, alive, delay, done] {
                               if (!m_pPingStop->Wait(delay)) {
                                 SendToServer(alive);
                                 QUILLCORE_LOG(CEngineLog::kVerbose, "Sent ping response to server, delayed %d msecs.",
                                               static_cast<int>(delay));
                               }
                               *done = true;
                             }),
                             done});
  } catch (const std::system_error&) {
    QUILLCORE_LOG(CEngineLog::kNormal, "Error in creating PingResponseThrd.");
  }
}

// The flag is set under m_PingLock, so an OnPing that follows spawns nothing. The answer threads
// never take that lock, so joining them while holding it cannot block on them.
void CNote::StopPingAnswers() {
  std::lock_guard lock(m_PingLock);
  m_bPingsStopped = true;
  if (m_pPingStop) m_pPingStop->Set();
  for (PingAnswer& answer : m_PingAnswers) answer.thread.join();
  m_PingAnswers.clear();
}

void CNote::OnProbe(const Datagram& datagram) {
  // Only a probe that names this client's own address is answered.
  if (ReceivedDatagram<ProbeDatagram>(datagram.bytes()).address() != m_dwMyIP) return;
  MulticastAckDatagram ack;
  {
    std::lock_guard lock(m_ClientLock);
    ack.set_machine(m_ClientMach.szMachineName());
    ack.set_user(m_ClientMach.szUserName());
  }
  SendToServer(ack);
}

HRESULT CNote::GetNotes(VARIANT* pNoteArray, uint32_t* lpNumNotes) {
  if (!pNoteArray || !lpNumNotes) return E_POINTER;
  // The count is read once. lpNumNotes reports it even if Take yields fewer notes, and the slots
  // not filled stay zero. With a count of 3, note i is copied at i*NoteRecord::kSize. A count of 0
  // leaves pNoteArray untouched.
  int count = m_Cache.count();
  *lpNumNotes = static_cast<uint32_t>(count);
  if (count <= 0) return S_OK;
  std::vector<uint8_t> notes(static_cast<size_t>(count) * NoteRecord::kSize, 0);
  NoteRecord note;
  for (int i = 0; i < count && m_Cache.Take(&note); ++i) {
    std::copy(note.bytes().begin(), note.bytes().end(), notes.begin() + static_cast<long>(i * NoteRecord::kSize));
    m_CatchUp.Taken(note.archive_id());
  }
  // Each note taken is recorded with m_CatchUp first, and the state is then saved once for the
  // whole batch.
  m_CatchUp.Save();
  CacheEmptied();
  return platform::MakeByteArrayVariant(notes, pNoteArray);
}

// Resetting the event lets new answer threads wait out their full delay again.
void CNote::AllowPingAnswers() {
  std::lock_guard lock(m_PingLock);
  m_bPingsStopped = false;
  if (m_pPingStop) m_pPingStop->Reset();
}
