// The server's parts, started in a fixed order after the log is open and
// torn down in a fixed order after the message loop ends or a start step
// fails.
#pragma once

#include <memory>

#include "server/storage/server_storage.h"

class CServiceModule;

class CQuilletServer {
 public:
  explicit CQuilletServer(CServiceModule& module) : m_module(module) {}

  // Runs the start-up steps in order. Returns false when a step failed; the
  // caller then tears down at once.
  bool Start();
  // Runs the teardown steps in order; also after a failed start.
  void TearDown();

 private:
  bool Fail(const char* event, const char* log);

  CServiceModule& m_module;
  std::unique_ptr<CServerStorage> m_pStorage;
};
