// The server's parts, started in a fixed order after the log is open and
// torn down in a fixed order after the message loop ends or a start step
// fails.
#pragma once

#include <array>
#include <memory>

#include "server/engine/client_pinger.h"
#include "server/engine/engine_context.h"
#include "server/engine/note_engine.h"
#include "server/engine/post_threads.h"
#include "server/network/net_queue.h"
#include "server/network/server_network.h"
#include "server/storage/server_storage.h"

class CServiceModule;

class CQuilletServer {
 public:
  static constexpr int kEngineThreads = 3;

  explicit CQuilletServer(CServiceModule& module) : m_Module(module) {}
  ~CQuilletServer() { TearDown(); }

  // Runs the start-up steps in order. Returns false when a step failed; the
  // caller then tears down at once.
  bool Start();
  // Runs the teardown steps in order; also after a failed start. Later
  // calls do nothing. False when the database could not be saved.
  bool TearDown();

 private:
  bool Fail(const char* event, const char* log);
  void WarnOfDefaultPasswords();
  ServerInfoDatagram ServerInfoAnswer() const;

  CServiceModule& m_Module;
  bool m_bTornDown = false;
  bool m_bSaved = true;
  bool m_bClassRegistered = false;
  uint32_t m_dwClassCookie = 0;
  std::unique_ptr<CServerStorage> m_pStorage;
  std::unique_ptr<CNetQueue> m_pQueue;
  std::unique_ptr<CServerNetwork> m_pNetwork;
  CPostThreads m_Posts;
  std::unique_ptr<EngineContext> m_pContext;
  std::array<std::unique_ptr<CNoteEngine>, kEngineThreads> m_Engines;
  std::unique_ptr<CClientPinger> m_pPinger;
};
