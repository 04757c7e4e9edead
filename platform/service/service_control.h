// Running as a service: the service manager is systemd.
//
// A process "runs under the service manager" when systemd started it with
// the notify protocol (NOTIFY_SOCKET set). Control requests arrive as
// signals: SIGTERM and SIGINT are the stop control, SIGHUP is interrogate,
// SIGUSR1 and SIGUSR2 are user controls 128 and 129 that no service knows.
// Service states are reported with READY=1, STOPPING=1 and STATUS= lines.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

enum ServiceState : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
};

enum ServiceControl : uint32_t {
  kControlStop = 1,
  kControlPause = 2,
  kControlContinue = 3,
  kControlInterrogate = 4,
  kControlShutdown = 5,
};

// Runs service_main on the calling thread and returns true when it returns.
// Returns false at once, without calling it, when the process was not started
// by the service manager.
bool StartServiceCtrlDispatcher(const std::function<void()>& service_main);

// Delivers every control request from now on to handler, on a thread of its
// own. Call from the main thread before any other thread is started: the
// control signals are blocked in the calling thread and the threads it
// creates later. Returns false if the handler thread cannot be started.
bool RegisterServiceCtrlHandler(std::function<void(uint32_t control)> handler);

// Tells the service manager the service's state. Does nothing outside it.
void SetServiceStatus(ServiceState state);

}  // namespace platform
