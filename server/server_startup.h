// The server's parts, started in a fixed order after the log is open and
// torn down in a fixed order after the message loop ends or a start step
// fails.
#pragma once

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
  CServiceModule& m_module;
};
