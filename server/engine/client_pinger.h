// The client pinger: keeps the login table honest. Clients quiet for longer
// than the idle time are pinged by unicast (clients that receive multicast
// share one multicast ping per idle interval), and those that miss two pings
// in a row are logged out. Quiet time is measured on the tick count as well
// as by the table's times: a clock set back delays no ping (one set forward
// brings pings early, which costs an answer).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/event.h"
#include "server/engine/engine_context.h"

struct PingParameters {
  int32_t idle_minutes;
  uint32_t missed_limit;
  int pings_per_cycle;
  uint32_t answer_window_ms;
  uint32_t cycle_period_ms;
};

// The parameters for a login table of n records.
PingParameters PingParametersFor(size_t n);

class CClientPinger {
 public:
  explicit CClientPinger(EngineContext& ctx) : m_Ctx(ctx) {}
  ~CClientPinger() { Stop(); }

  void InitVars();
  // Starts the ping thread. False if it cannot be started.
  bool Start();
  // Sets the stop flag, wakes the thread and waits for it to end.
  void Stop();

  void DoPingLoop();
  void PingClients(const std::vector<LoginEntry>& records);
  const PingParameters& parameters() const { return m_Params; }

 private:
  struct Quiet {
    int32_t last_seen;  // the table's time when the pinger saw it change
    uint32_t since;     // the tick count then
  };
  EngineContext& m_Ctx;
  PingParameters m_Params = PingParametersFor(0);
  int32_t m_lLastMulticastPing = 0;
  uint32_t m_dwLastMulticastTick = 0;
  std::map<std::string, Quiet> m_Quiet;  // by login (user/machine), logins of the last cycle only
  std::atomic<bool> m_bStop{false};
  std::unique_ptr<platform::Event> m_pWake;
  std::thread m_Thread;
};
