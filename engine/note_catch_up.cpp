// Note: catching up with the server's archive, on a thread of its own.
#include <chrono>
#include <system_error>

#include "engine/note.h"
#include "engine/quillcore_log.h"
#include "engine/server_calls.h"
#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"

using platform::S_OK;

namespace {

constexpr uint32_t kDefaultIntervalS = 60;

uint32_t CatchUpInterval() {
  int32_t value =
      CRegistryValues(kClientKey, platform::RegRoot::kCurrentUser).ReadNumber(engine_user_value::kCatchUpInterval);
  return value < 0 ? kDefaultIntervalS : static_cast<uint32_t>(value);
}

}  // namespace

void CNote::StartCatchUp() {
  StopCatchUp(true);
  {
    std::lock_guard lock(m_ClientLock);
    m_CatchUp.Load(m_ClientMach.szUserName(), m_ClientMach.szMachineName());
  }
  const uint64_t generation = ++m_nCatchUpGeneration;
  std::lock_guard lock(m_CatchUpLock);
  m_bCatchUpStop = false;
  m_bCatchUpNow = true;
  m_bNoCatchUpServer = false;
  try {
    m_CatchUpThread = std::thread(&CNote::CatchUpThread, this, CatchUpInterval(), generation);
  } catch (const std::system_error&) {
    QUILLCORE_LOG(CEngineLog::kNormal, "Error in creating the catch-up thread; notes come by datagram only.");
  }
}

void CNote::StopCatchUp(bool join) {
  std::thread ending;
  {
    std::lock_guard lock(m_CatchUpLock);
    m_bCatchUpStop = true;
    if (join) ending = std::move(m_CatchUpThread);
  }
  m_CatchUpWake.notify_all();
  if (ending.joinable()) ending.join();
}

void CNote::WakeCatchUp() {
  {
    std::lock_guard lock(m_CatchUpLock);
    m_bCatchUpNow = true;
    // A renewal is a login to a server that may since have learnt to catch up.
    m_bNoCatchUpServer = false;
  }
  m_CatchUpWake.notify_all();
}

void CNote::CacheEmptied() {
  {
    std::lock_guard lock(m_CatchUpLock);
    // Notes the full cache dropped come now, not at the next interval.
    if (m_CatchUp.any_lost()) m_bCatchUpNow = true;
  }
  m_CatchUpWake.notify_all();
}

bool CNote::WaitForCacheRoom(uint64_t generation) {
  std::unique_lock lock(m_CatchUpLock);
  m_CatchUpWake.wait(lock, [&] {
    return m_bCatchUpStop || generation != m_nCatchUpGeneration || m_Cache.count() < CNoteCache::kSlots;
  });
  return !m_bCatchUpStop && generation == m_nCatchUpGeneration;
}

void CNote::CatchUpThread(uint32_t interval_s, uint64_t generation) {
  std::unique_lock lock(m_CatchUpLock);
  while (!m_bCatchUpStop) {
    auto woken = [this] { return m_bCatchUpStop || m_bCatchUpNow; };
    // A server that does not catch up is asked again only after a renewal.
    if (interval_s == 0 || m_bNoCatchUpServer)
      m_CatchUpWake.wait(lock, woken);
    else
      m_CatchUpWake.wait_for(lock, std::chrono::seconds(interval_s), woken);
    if (m_bCatchUpStop) break;
    m_bCatchUpNow = false;
    lock.unlock();
    RunCatchUp(generation);
    lock.lock();
  }
}

void CNote::RunCatchUp(uint64_t generation) {
  if (!m_pNet) return;
  RequestParams params;
  {
    std::lock_guard lock(m_ClientLock);
    params = {m_ClientMach.szMachineName(), m_ClientMach.szUserName(), 0, kReqCatchUp,
              m_ClientMach.szMachineName(), m_ClientMach.szUserName(), ""};
  }
  const bool first = !m_CatchUp.has_mark();
  int32_t since = m_CatchUp.mark(), known = since;
  int handed = 0;
  bool more = true, replied = false, asked_again = false;
  // Saved once, when the notes are handed over.
  m_CatchUp.SetCatchingUp(true);
  struct Saved {
    CCatchUpState& state;
    ~Saved() { state.SetCatchingUp(false); }
  } saved{m_CatchUp};
  while (more && !m_bCatchUpStop && generation == m_nCatchUpGeneration) {
    CatchUpBody body;
    body.set_since(since);
    params.session = m_dwSecureID;
    std::unique_ptr<CLConnProto> request;
    // A logout or shutdown in the meantime must not log the user in again.
    bool answered = RunConnectionRequest(
        m_pNet.Get(), params, body.bytes(),
        [this](uint32_t* session) { return !m_bCatchUpStop && ReLogin(session) == S_OK; }, &request);
    uint32_t count = 0, size = 0;
    std::span<const uint8_t> entries;
    if (!answered || !request->ListResult(&count, &size, &entries)) {
      if (request && request->closed_unanswered() && !asked_again) {
        // A server that was stopping, or turned the connection away, ends
        // it so too. Only one that answers another request and then ends
        // this one again does not know it; one that answers nothing is
        // asked at the next interval.
        uint32_t group_count = 0, name_size = 0;
        platform::Variant list;
        if (platform::FAILED(GetMySubscribedGroups(&group_count, &name_size, list.get()))) {
          QUILLCORE_LOG(CEngineLog::kVerbose, "Catch-up from note %d failed: the server answers no request.", since);
          break;
        }
        asked_again = true;
        continue;
      }
      if (request && request->closed_unanswered()) {
        // A server from before catch-up: not asked again for this login.
        QUILLCORE_LOG(CEngineLog::kNormal, "The server does not catch up; notes come by datagram only.");
        std::lock_guard lock(m_CatchUpLock);
        m_bNoCatchUpServer = true;
      } else {
        QUILLCORE_LOG(CEngineLog::kVerbose, "Catch-up from note %d failed, status %u.", since,
                      request ? request->status() : 0u);
      }
      break;
    }
    if (size != NoteDatagram::kSize || count > CatchUpBody::kMaxNotes || entries.size() / size < count) break;
    replied = true;
    for (uint32_t i = 0; i < count && more; ++i) {
      std::span<const uint8_t> bytes = entries.subspan(i * size, size);
      NoteDatagram note = ReceivedDatagram<NoteDatagram>(bytes);
      // Only notes, and only in the order asked for: anything else ends it.
      if (note.id() != kMsgNote || note.archive_id() <= since) {
        more = false;
        break;
      }
      // Whether a group note is the user's is told by her groups: unknown,
      // it waits for the next catch-up rather than being passed over.
      if (!first && !note.group().empty() && !GroupsKnown()) {
        QUILLCORE_LOG(CEngineLog::kVerbose, "Catch-up held at note %d: the subscribed groups could not be loaded.",
                      note.archive_id());
        more = false;
        break;
      }
      since = note.archive_id();
      if (!first) {
        platform::Variant message;
        if (platform::FAILED(platform::MakeByteArrayVariant(note.bytes(), message.get()))) return;
        // As fast as the program takes them: each note waits for room in
        // the cache (live notes may take it first) rather than being lost.
        do {
          if (!WaitForCacheRoom(generation)) return;
          MsgRecvHandler(message.get());
        } while (m_CatchUp.lost(since));
        ++handed;
      }
      known = since;
    }
    more = more && known == since && count == CatchUpBody::kMaxNotes;
  }
  // Without a reply nothing is known, not even where a first mark goes.
  if (!replied || generation != m_nCatchUpGeneration) return;
  m_CatchUp.Covered(known);
  QUILLCORE_LOG(CEngineLog::kVerbose, "Caught up to note %d: %d notes handed over%s.", known, handed,
                first ? " (first catch-up: older notes not shown)" : "");
}
