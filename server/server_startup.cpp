#include "server/server_startup.h"

#include "platform/kernel/thread_messages.h"
#include "platform/kernel/tick_count.h"
#include "server/service_module.h"

bool CQuilletServer::Start() {
  m_module.LogEvent("Service started");
  m_module.SetServiceStatus(platform::kServiceRunning);
  return true;
}

void CQuilletServer::TearDown() {
  // Messages still queued for the main thread are dispatched, and the
  // server's threads get time to see their stop flags.
  platform::ThreadMessage msg;
  while (platform::PeekMessage(&msg)) {
  }
  platform::Sleep(500);
}
