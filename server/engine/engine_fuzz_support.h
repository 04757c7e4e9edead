// Fuzz support: one database in a throw-away machine root for the whole run,
// and an engine context over it with a recording network.
#pragma once

#include <memory>

#include "platform/testing/scoped_machine.h"
#include "server/engine/engine_context.h"
#include "server/engine/testing/fake_net.h"
#include "server/server_config.h"
#include "server/storage/server_storage.h"

struct FuzzEngine {
  // ann is logged in, so that requests with her session and datagrams from
  // her address get past the checks.
  static constexpr uint32_t kAnnSession = 0x5EED, kAnnAddress = 1;

  FuzzEngine() {
    CServerConfig::WriteText(server_value::kGroupSrvStg, machine.root() + "/QuilletDB.QL");
    db.InitStorage(kMaxUsers);
    db.groups().AddGroup("staff");
    db.clients().LogIn("ann", "pc1", kAnnAddress, 2, {kAnnSession, true});
    ctx.pause = [](uint32_t) {};
    posts.StartWorkers();
  }
  static FuzzEngine& Get() {
    static FuzzEngine engine;  // one for the whole run, removed at its end
    return engine;
  }

  platform::testing::ScopedMachine machine;
  FakeNet net;  // answers posts until the database closes
  CServerStorage db;
  CPostThreads posts;
  EngineContext ctx{net, db.groups(), db.clients(), db.archive(), posts, {}};
};
