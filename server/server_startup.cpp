#include "server/server_startup.h"

#include <new>

#include "platform/kernel/thread_messages.h"
#include "platform/kernel/tick_count.h"
#include "server/server_config.h"
#include "server/service_module.h"
#include "shared/log/server_log.h"

bool CQuilletServer::Fail(const char* event, const char* log) {
  m_module.LogEvent("%s", event);
  CServerLog::Write("%s", log);
  return false;
}

bool CQuilletServer::Start() {
  m_pStorage.reset(new (std::nothrow) CServerStorage);
  if (!m_pStorage)
    return Fail("[Run()] Unable to allocate memory for storage, terminating.",
                "[Run()] Failed to allocate memory for server file storages, terminating.");
  if (!m_pStorage->InitStorage(CServerStorage::kMaxUsers))
    return Fail("[Run()] Failed on initialize of storage, terminating.",
                "[Run()] Failed on initialize of storage, terminating.");
  m_pStorage->archive().SetMaxNotes(CServerConfig::MaxArchNotes());

  CServerStorage::SuspendCommits(false);
  m_module.LogEvent("Service started");
  m_module.SetServiceStatus(platform::kServiceRunning);
  return true;
}

void CQuilletServer::TearDown() {
  CServerStorage::SuspendCommits(true);

  // Messages still queued for the main thread are dispatched, and the
  // server's threads get time to see their stop flags.
  platform::ThreadMessage msg;
  while (platform::PeekMessage(&msg)) {
  }
  platform::Sleep(500);

  CServerLog::WriteVerbose("cleanup: Closing storage.");
  if (m_pStorage) m_pStorage->Close();
  m_pStorage.reset();
}
