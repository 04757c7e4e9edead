/*
 * Starts and stops the note server. Start builds storage, the work queue, the network on that
 * queue, the shared engine context, post workers, engine threads, the connection taker and the
 * pinger, in that order. It then resumes commits, registers the class object, starts the object
 * RPC server, and only after that reports the service as running. A failing step logs through Fail
 * and returns false. TearDown runs once: it cuts off incoming calls and connections first, stops
 * and joins the threads, then closes storage and the network.
 */
#include "server/server_startup.h"

#include <new>

#include "platform/com/class_objects.h"
#include "platform/com/rpc_server.h"
#include "platform/kernel/thread_messages.h"
#include "platform/net/ipv4.h"
#include "server/com/note_server.h"
#include "server/server_config.h"
#include "server/service_module.h"
#include "shared/log/server_log.h"

using platform::FAILED;
using platform::SUCCEEDED;

// Writes event to the module's error log and log to the server log, and returns false so each
// start step can end with return Fail(...).
bool CQuilletServer::Fail(const char* event, const char* log) {
  m_Module.LogError("%s", event);
  CServerLog::Write("%s", log);
  return false;
}

// A password everybody can look up opens the server to anyone on the LAN:
// said at every start until an administrator changes it.
void CQuilletServer::WarnOfDefaultPasswords() {
  std::vector<ClientRecord> admins;
  // One warning line is written for each listed admin; an empty list writes nothing.
  m_pStorage->clients().ListDefaultPasswordAdmins(&admins);
  for (const ClientRecord& admin : admins)
    CServerLog::Write(
        "[Run()] WARNING: the administrator %s on machine %s still has the default password; change it with "
        "Quilladmin.",
        admin.user().c_str(), admin.machine().c_str());
}

ServerInfoDatagram CQuilletServer::ServerInfoAnswer() const {
  ServerInfoRecord record;
  // The read's result is ignored. A hop count of 0 becomes the default, and the ports come from
  // the live network settings rather than the registry.
  CServerConfig::ReadServerInfo(&record);
  const NetworkSettings& net = m_pNetwork->settings();
  ServerInfoDatagram info;
  info.set_address(record.address());
  info.set_machine(record.machine_name());
  info.set_mcast_group(record.mcast_address());
  info.set_hops(record.hops() ? record.hops() : kDefaultMCastHops);
  info.set_udp_port(net.udp_port);
  info.set_conn_port(net.conn_port);
  info.set_mcast_port(net.mcast_port);
  return info;
}

bool CQuilletServer::Start() {
  // The nothrow form gives null instead of throwing, which the check below relies on.
  m_pStorage.reset(new (std::nothrow) CServerStorage);
  if (!m_pStorage)
    return Fail("[Run()] Unable to allocate memory for storage, terminating.",
                "[Run()] Failed to allocate memory for server file storages, terminating.");
  if (!m_pStorage->InitStorage(kMaxUsers))
    return Fail("[Run()] Failed on initialize of storage, terminating.",
                "[Run()] Failed on initialize of storage, terminating.");
  WarnOfDefaultPasswords();
  // The archive limit is applied only after storage is initialized; reading it may store the
  // default 3000.
  m_pStorage->archive().SetMaxNotes(CServerConfig::MaxArchNotes());

  m_pQueue = std::make_unique<CNetQueue>();
  if (!m_pQueue->Create())
    return Fail("[Run()] Failed on initialize work queue, terminating.",
                "[Run()] Failed on initialize work queue, terminating.");
  m_pNetwork = std::make_unique<CServerNetwork>(*m_pQueue);
  if (!m_pNetwork->InitNetwork())
    return Fail("[Run()] Failed on initialize network, terminating.",
                "[Run()] Failed on initialize network, terminating.");
  CNoteServer::Attach(*m_pStorage, *m_pNetwork);
  CServerNetwork::WriteServerConfig();

  // The context is built from the network, the three stores, m_Posts and the server-info answer,
  // and the engines, taker and pinger all use it. TearDown releases it only after all of them.
  m_pContext.reset(new EngineContext{*m_pNetwork, m_pStorage->groups(), m_pStorage->clients(),
                                     m_pStorage->archive(), m_Posts, ServerInfoAnswer()});
  m_pContext->pause = [this](uint32_t ms) { m_Posts.Pause(ms); };
  if (!m_Posts.StartWorkers())
    return Fail("[Run()] Error starting note post threads.", "[Run()] Error starting note post threads.");
  CServerLog::WriteVerbose("[Run()] Starting note engine threads.");
  for (int i = 0; i < kEngineThreads; ++i) {
    m_Engines[i] = std::make_unique<CNoteEngine>(*m_pContext, *m_pQueue, i);
    // A service that told the service manager it runs must run whole, so a
    // part that does not start fails the start, which is tried again later.
    if (!m_Engines[i]->Start())
      return Fail("[Run()] Error starting note engine thread.", "[Run()] Error starting note engine thread.");
    CServerLog::Write("[Run()] Started note engine thread OK.");
  }
  // Connections reach the engines only from this point, once every engine has started. TearDown
  // clears the taker before stopping the engines.
  m_pNetwork->SetConnectionTaker(
      [this](int socket, uint32_t peer) { return TakeConnectionNow(*m_pContext, *m_pQueue, socket, peer); });

  m_pPinger = std::make_unique<CClientPinger>(*m_pContext);
  m_pPinger->InitVars();
  if (!m_pPinger->Start())
    return Fail("[Run()] Failed to start client ping thread.", "[Run()] Failed to start client ping thread.");

  // Commits resume only once every thread runs; TearDown suspends them again as its first step.
  CServerStorage::SuspendCommits(false);
  RegisterNoteServerMarshaler();
  // The result is checked only after the RPC limits are built. TearDown uses it to decide whether
  // to stop the RPC server and revoke the class.
  m_bClassRegistered =
      SUCCEEDED(platform::CoRegisterClassObject(platform::GuidOf(kClsidNoteServer), NoteServerClassObject(),
                                                &m_dwClassCookie));
  // The object RPC knows no server log: it reports the peers it refuses here.
  platform::ObjectRpcLimits limits;
  // The init-captures copy both limits when the lambda is made. A refusal per address logs
  // per_peer, and any other refusal logs max_connections.
  limits.on_refused = [max_connections = limits.max_connections, per_peer = limits.max_connections_per_peer](
                          uint32_t peer, platform::ObjectRpcLimit limit) {
    if (limit == platform::ObjectRpcLimit::kConnectionsPerPeer)
      CServerLog::Write("[ObjectRpcServer()] Refused object connections from %s: %zu from one address already open.",
                        platform::FormatIPv4(peer).c_str(), per_peer);
    else
      CServerLog::Write("[ObjectRpcServer()] Refused object connections from %s: all %zu in use.",
                        platform::FormatIPv4(peer).c_str(), max_connections);
  };
  if (!m_bClassRegistered) return Fail("RegisterClassObjects() failed", "[Run()] RegisterClassObjects() failed, terminating.");
  // The same line, naming the interface address and the RPC port, goes to both logs.
  if (FAILED(platform::StartObjectRpcServer(m_pNetwork->interface_address(), limits))) {
    const std::string line = "[Run()] Failed to start the object RPC server on " +
                             platform::FormatIPv4(m_pNetwork->interface_address()) + " port " +
                             std::to_string(platform::ObjectRpcPort()) + ", terminating.";
    return Fail(line.c_str(), line.c_str());
  }
  m_Module.LogEvent("Service started");
  // Running is reported only after every part has started, so a false return never follows this
  // report.
  m_Module.SetServiceStatus(platform::kServiceRunning);
  return true;
}

bool CQuilletServer::TearDown() {
  // A later call does nothing more and returns the first call's save result.
  if (m_bTornDown) return m_bSaved;
  m_bTornDown = true;
  CServerStorage::SuspendCommits(true);
  if (m_bClassRegistered) {
    platform::StopObjectRpcServer();  // waits for calls in progress
    platform::CoRevokeClassObject(m_dwClassCookie);
  }
  CNoteServer::Detach();

  // Clearing the taker means no new connection reaches the engines once shutdown begins.
  if (m_pNetwork) m_pNetwork->SetConnectionTaker({});
  CServerLog::WriteVerbose("cleanup: Shutting down note eng threads.");
  for (auto& engine : m_Engines)
    if (engine) engine->Stop();
  // WakeAll follows Stop so that engines blocked on the queue see the stop.
  if (m_pQueue) m_pQueue->WakeAll();
  if (m_pPinger) m_pPinger->Stop();

  // Messages still queued for the main thread are dispatched.
  platform::ThreadMessage msg;
  while (platform::PeekMessage(&msg)) {
  }
  // Nothing may still use the stores or the network when they go: engine
  // threads finish their item, deliveries cut their pauses short.
  for (auto& engine : m_Engines)
    if (engine) engine->Join();
  // The post workers stop only after every engine has been joined.
  m_Posts.StopAll();

  CServerLog::WriteVerbose("cleanup: Closing storage.");
  // The result of closing storage becomes TearDown's return value.
  if (m_pStorage) m_bSaved = m_pStorage->Close();
  m_pStorage.reset();
  m_pPinger.reset();

  CServerLog::WriteVerbose("cleanup: Stopping network.");
  // The network shuts down only after storage is closed and every thread is joined.
  if (m_pNetwork) m_pNetwork->Shutdown();
  m_pNetwork.reset();
  // The engines, context and queue are released last, in that order, because the engines were
  // built on the context and the queue.
  for (auto& engine : m_Engines) engine.reset();
  m_pContext.reset();
  m_pQueue.reset();
  return m_bSaved;
}
