// What every handler of the server's engine works with: the network, the
// three stores (the client list holds the logins' sessions), the server's
// description for 203 answers, and the post-thread table.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/kernel/tick_count.h"
#include "server/engine/post_threads.h"
#include "server/engine/search_limit.h"
#include "server/engine/server_net.h"
#include "server/storage/client_list.h"
#include "server/storage/group_store.h"
#include "server/storage/note_archive.h"
#include "shared/wire/datagram.h"

struct EngineContext {
  IServerNet& net;
  CGroupStore& groups;
  CNoteClientList& clients;
  CNoteArchive& archive;
  CPostThreads& posts;
  ServerInfoDatagram server_info;  // the answer to searches and information requests
  // Seams for the clock and the delivery pauses.
  std::function<int32_t()> now = [] { return static_cast<int32_t>(std::time(nullptr)); };
  std::function<void(uint32_t ms)> pause = [](uint32_t ms) { platform::Sleep(ms); };
  std::function<uint32_t()> tick_ms = [] { return platform::GetTickCount(); };
  std::shared_ptr<CSearchLimit> searches = std::make_shared<CSearchLimit>();
};
