// Quillet Service's entry: registration switches, the choice between running
// under the service manager and as a plain local server, the control handler
// and the frame of Run().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/thread_messages.h"
#include "platform/service/service_control.h"

enum class RegistrationSwitch { kNone, kUnregServer, kRegServer, kService };

// The command line split into tokens at '-' and '/'; the first token that is
// a switch (any case) decides.
RegistrationSwitch FindRegistrationSwitch(const std::vector<std::string>& args);

// What the command line asks for before anything is started: the usage,
// the version, or (kNone) the switches above and else a run. kUnknown when
// an argument is none of these: nothing runs, nothing is created.
enum class CommandLineRequest { kNone, kHelp, kVersion, kUnknown };
CommandLineRequest CheckCommandLine(const std::vector<std::string>& args);

// The default log path: the folder of the database file (of the service
// folder when the database path is empty) and "QuilletService.log". Empty
// when the path names no folder.
std::string DeriveLogPath(const std::string& storage_path, const std::string& service_folder);

class CServiceModule {
 public:
  static constexpr char kServiceName[] = "Quillet_Service";
  static constexpr char kDisplayName[] = "Quillet Service";

  // Runs the program for its command line (without the program name) and
  // returns its exit code.
  int Main(const std::vector<std::string>& args);

  void LogEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // An event that is an error, kept in the system log as one.
  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetServiceStatus(platform::ServiceState state);

 private:
  int RegisterServer();
  int UnregisterServer();
  bool Install();
  bool Uninstall();
  void Start();
  void ServiceMain();
  void Handler(uint32_t control);
  void Run();
  void OpenLog();

  bool m_bService = false;
  // Both are also touched by the control handler's thread.
  std::atomic<platform::ServiceState> m_State = platform::kServiceStopped;
  uint32_t m_dwWin32ExitCode = 0;
  std::atomic<platform::ThreadId> m_dwThreadID = 0;
};
