/*
 * Keeps the login table current from a background thread: Start runs DoPingLoop, which wakes each
 * cycle period (or when Stop sets the event), lists the logged-in records and hands them to
 * PingClients. PingClients picks parameters for the table size, rebuilds m_Quiet so each login's
 * quiet time also runs on the tick count, then pings quiet unicast logins and logs out those at
 * the missed limit. Multicast logins share one group ping, sent at most once per idle interval by
 * both clocks. InitVars must run before Start, because the loop waits on the event InitVars
 * creates.
 */
#include "server/engine/client_pinger.h"

#include "platform/kernel/start_thread.h"
#include "shared/log/server_log.h"

namespace {

// Whether `seconds` have passed on the tick count since `since`; it wraps
// after 49 days, so the difference is taken modulo.
bool TicksPassed(uint32_t tick, uint32_t since, int32_t seconds) {
  // Example: since = 4294966296 and tick = 1000 give an unsigned difference of 2000 ms, so 2
  // seconds have passed despite the wrap.
  return static_cast<uint32_t>(tick - since) / 1000 >= static_cast<uint32_t>(seconds);
}

}  // namespace

// Tiers by record count; fields are idle minutes, missed limit, pings per cycle, answer window,
// cycle period. Example: 120 records give 20 idle minutes, at most 20 pings a cycle, a 15000 ms
// window and a 20000 ms period.
PingParameters PingParametersFor(size_t n) {
  if (n < 50) return {10, 2, 50, 5000, 10000};
  if (n < 100) return {18, 2, 40, 8000, 12000};
  if (n < 200) return {20, 2, 20, 15000, 20000};
  if (n < 500) return {20, 2, 20, 20000, 30000};
  return {35, 2, 15, 25000, 35000};
}

void CClientPinger::InitVars() {
  m_Params = PingParametersFor(0);
  m_lLastMulticastPing = 0;
  // With m_lLastMulticastPing at 0, the first PingClients finds the table-time clause expired and
  // sends the group ping at once.
  m_dwLastMulticastTick = m_Ctx.tick_ms();
  m_Quiet.clear();
  m_pWake = std::make_unique<platform::Event>(platform::Event::ResetMode::kAuto, false);
}

bool CClientPinger::Start() { return platform::StartThread(&m_Thread, [this] { DoPingLoop(); }); }

void CClientPinger::Stop() {
  m_bStop = true;
  if (m_pWake) m_pWake->Set();
  if (m_Thread.joinable()) m_Thread.join();
}

void CClientPinger::DoPingLoop() {
  while (!m_bStop) {
    // The timeout is re-read each pass, so a new period chosen by PingClients applies from the
    // next wait.
    m_pWake->Wait(m_Params.cycle_period_ms);
    if (m_bStop) return;
    std::vector<LoginEntry> records;
    int n = m_Ctx.clients.NumLoggedIn();
    // The record list is bounded in bytes: one LoginEntry size per logged-in client counted just
    // before.
    if (n > 0 && m_Ctx.clients.ListLoggedIn(static_cast<size_t>(n) * LoginEntry::kSize, &records) > 0)
      PingClients(records);
  }
}

void CClientPinger::PingClients(const std::vector<LoginEntry>& records) {
  m_Params = PingParametersFor(records.size());
  PingDatagram ping;
  ping.set_window_ms(m_Params.answer_window_ms);
  const int32_t now = m_Ctx.now();
  const uint32_t tick = m_Ctx.tick_ms();
  const int32_t idle = m_Params.idle_minutes * 60;

  // Each login's quiet time begins on the tick count when the pinger sees
  // its table time change.
  std::map<std::string, Quiet> quiet;
  for (const LoginEntry& record : records) {
    // A login whose table time is unchanged keeps its old tick; a changed or new one starts its
    // quiet time at this cycle's tick, and logins gone from the table drop out on the swap.
    auto seen = m_Quiet.find(record.user() + "/" + record.machine());
    quiet[record.user() + "/" + record.machine()] =
        seen != m_Quiet.end() && seen->second.last_seen == record.last_seen() ? seen->second
                                                                              : Quiet{record.last_seen(), tick};
  }
  m_Quiet.swap(quiet);

  auto log_out = [&](const LoginEntry& record) {
    m_Ctx.clients.LogOut(record.user(), record.machine());
    CServerLog::WriteVerbose("[PingClients()] client: %s on machine: %s not responding to ping, logging out.",
                             record.user().c_str(), record.machine().c_str());
  };

  int sent = 0;
  for (const LoginEntry& record : records) {
    // Only sent pings count toward the cap; logouts do not.
    if (sent >= m_Params.pings_per_cycle) break;
    if (record.multicast()) continue;
    if (record.missed_pings() >= m_Params.missed_limit) {
      log_out(record);
    } else if (record.last_seen() + idle < now ||
               TicksPassed(tick, m_Quiet[record.user() + "/" + record.machine()].since, idle) ||
               record.missed_pings() > 0) {
      m_Ctx.clients.CountMissedPing(record.user(), record.machine());
      // The table time is moved to now, so a repeated ping comes from missed_pings() > 0 rather
      // than from quiet time.
      m_Ctx.clients.SeenAlive(record.user(), record.machine(), now, -1);
      m_Ctx.net.SendToClient(ping, record.address());
      ++sent;
    }
  }

  // Example: with idle 600 s and the last group ping at tick 5000, a tick of 606000 passes even if
  // the wall clock was set back.
  if (now < m_lLastMulticastPing + idle && !TicksPassed(tick, m_dwLastMulticastTick, idle)) return;
  for (const LoginEntry& record : records) {
    if (!record.multicast()) continue;
    if (record.missed_pings() < m_Params.missed_limit) m_Ctx.clients.CountMissedPing(record.user(), record.machine());
    else log_out(record);
  }
  m_lLastMulticastPing = now;
  m_dwLastMulticastTick = tick;
  m_Ctx.net.SendToGroup(ping);
}

