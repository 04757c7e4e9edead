/*
 * Decides from the command line whether to print usage or version, register or unregister the
 * server, or run it, and then runs it either under the service manager or as a plain process. Main
 * first refuses unknown arguments through CheckCommandLine, then acts on the first switch
 * FindRegistrationSwitch finds, and otherwise requires the AppID key to exist before calling
 * Start. Start takes the service path through ServiceMain or the plain path, and both end in Run,
 * which opens the log, starts a CQuilletServer, loops on thread messages until a quit arrives and
 * tears the server down. Handler turns a stop control into a quit posted to the thread kept in
 * m_dwThreadID, which ends that loop, and the exit code travels back through m_dwWin32ExitCode.
 */
#include "server/service_module.h"

#include <cstdarg>
#include <cstdio>

#include "platform/com/class_registration.h"
#include "platform/kernel/machine_objects.h"
#include "platform/machine.h"
#include "platform/registry/registry.h"
#include "platform/service/event_log.h"
#include "platform/service/service_manager.h"
#include "platform/text/codepage.h"
#include "server/server_config.h"
#include "server/server_startup.h"
#include "shared/log/log_format.h"
#include "shared/log/server_log.h"
#include "shared/note_server_ids.h"
#include "shared/service_events.h"
#include "quillet_version.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
using platform::RegValue;

// Key under the classes root whose presence Main takes as "registered" and whose LocalService
// value it takes as "run as a service".
const std::string kAppIdKey = std::string("AppID\\") + kAppIdQuilletServer;
constexpr char kAppIdExeKey[] = "AppID\\QuilletServer.EXE";

// Registration and unregistration both build their entry here, so both reach the same keys; the
// server path is this executable's own path.
platform::ClassRegistration NoteServerClass() {
  platform::ClassRegistration reg;
  reg.clsid = kClsidNoteServer;
  reg.description = "NoteServer Class";
  reg.prog_id = kProgIdNoteServer;
  reg.version_independent_prog_id = kVersionIndependentProgIdNoteServer;
  reg.server_key = "LocalServer32";
  reg.server_path = platform::ModulePath();
  reg.app_id = kAppIdQuilletServer;
  return reg;
}

platform::TypeLibRegistration ServerTypeLib() {
  return {kLibIdQuilletServer, "1.0", "QuilletServer 1.0 Type Library", platform::ModulePath()};
}

// The application's registration: its AppID and the executable's link to it.
RegStatus RegisterAppId() {
  RegStatus s = platform::SetClassesText(kAppIdKey, "", "QuilletServer");
  // Stops at the first failing write and returns its status, so the executable's link is written
  // only after the AppID key itself succeeded.
  return s != platform::kRegSuccess ? s : platform::SetClassesText(kAppIdExeKey, "AppID", kAppIdQuilletServer);
}

RegStatus UnregisterAppId() {
  RegKey classes;
  RegStatus s = RegKey::Create(RegRoot::kClassesRoot, "", &classes);
  if (s != platform::kRegSuccess) return s;
  for (const std::string& key : {kAppIdKey, std::string(kAppIdExeKey)}) {
    s = classes.DeleteTree(key);
    // A key that is already gone counts as removed, so unregistering twice or after a partial
    // registration still succeeds; any other failure is returned at once.
    if (s != platform::kRegSuccess && s != platform::kRegNotFound) return s;
  }
  return platform::kRegSuccess;
}

constexpr char kUsage[] =
    "Usage: quillet-service [-RegServer | -Service | -UnregServer]\n"
    "\n"
    "Quillet Service, the server of Quillet notes on a local network. Without a\n"
    "switch it runs: under systemd when registered as a service, else as a plain\n"
    "server (it refuses to start before -RegServer has been run).\n"
    "\n"
    "  -RegServer, -Service  register the server and install its service\n"
    "  -UnregServer          stop and remove the service and the registration\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "Switches may start with - or / and are read without regard to case.\n";

}  // namespace

// Two passes: a help or version argument wins wherever it stands, so "-RegServer -h" only prints
// help and registers nothing; only then must every argument be a known switch.
CommandLineRequest CheckCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "/?") return CommandLineRequest::kHelp;
    if (arg == "--version") return CommandLineRequest::kVersion;
  }
  for (const std::string& arg : args) {
    // Counts the prefix to strip: "--" strips two characters, a single '-' or '/' strips one; e.g.
    // "--Service" yields "Service" and is accepted, while "RegServer" keeps dashes at 0 and is
    // refused below.
    const size_t dashes = arg.starts_with("--") ? 2 : arg.starts_with("-") || arg.starts_with("/") ? 1 : 0;
    const std::string name = arg.substr(dashes);
    bool known = false;
    // -Embedding is what a COM launch adds; it asks for a plain run.
    for (const char* known_name : {"RegServer", "UnregServer", "Service", "Embedding"})
      known = known || (dashes > 0 && platform::AnsiEqualNoCase(name, known_name));
    // One unknown argument makes the whole line unknown, e.g. "-RegServer extra" or an empty
    // string.
    if (!known) return CommandLineRequest::kUnknown;
  }
  return CommandLineRequest::kNone;
}

// Joins the arguments with spaces and cuts the line at every '-' or '/', so a token runs to the
// next such character; after trailing blanks are trimmed it must equal a switch name exactly, in
// any case. E.g. "/tmp/Service" gives "tmp" then "Service", hence kService, while "-RegServerX"
// matches nothing.
RegistrationSwitch FindRegistrationSwitch(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += arg + " ";
  size_t pos = line.find_first_of("-/");
  while (pos != std::string::npos) {
    size_t end = line.find_first_of("-/", pos + 1);
    // With no further separator the token runs to the end of the line, taking the appended
    // trailing space that the next line trims.
    std::string token = line.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
    if (platform::AnsiEqualNoCase(token, "UnregServer")) return RegistrationSwitch::kUnregServer;
    if (platform::AnsiEqualNoCase(token, "RegServer")) return RegistrationSwitch::kRegServer;
    if (platform::AnsiEqualNoCase(token, "Service")) return RegistrationSwitch::kService;
    pos = end;
  }
  return RegistrationSwitch::kNone;
}

// With an empty storage path the service folder plus "/" is used, so its last slash is the
// appended one and the log lands inside that folder; otherwise the database file's folder is kept
// up to its last slash. E.g. "/data/x.ql" gives "/data/QuilletService.log", while "x.ql" has no
// slash and gives an empty path.
std::string DeriveLogPath(const std::string& storage_path, const std::string& service_folder) {
  const std::string base = storage_path.empty() ? service_folder + "/" : storage_path;
  size_t slash = base.rfind('/');
  return slash == std::string::npos ? std::string() : base.substr(0, slash + 1) + "QuilletService.log";
}

int CServiceModule::Main(const std::vector<std::string>& args) {
  switch (CheckCommandLine(args)) {
    case CommandLineRequest::kHelp: std::fputs(kUsage, stdout); return 0;
    case CommandLineRequest::kVersion: std::printf("quillet-service %s\n", QUILLET_VERSION); return 0;
    // Unknown arguments print the usage to stderr and return 2 before anything is registered or
    // started.
    case CommandLineRequest::kUnknown: std::fputs(kUsage, stderr); return 2;
    case CommandLineRequest::kNone: break;
  }
  switch (FindRegistrationSwitch(args)) {
    case RegistrationSwitch::kUnregServer: return UnregisterServer();
    case RegistrationSwitch::kRegServer:
    case RegistrationSwitch::kService: return RegisterServer();
    case RegistrationSwitch::kNone: break;
  }
  RegKey app_id;
  // A run needs the AppID key that RegisterServer writes; the failed open's status becomes the
  // exit code.
  RegStatus status = RegKey::Open(RegRoot::kClassesRoot, kAppIdKey, &app_id);
  if (status != platform::kRegSuccess) {
    platform::ConsoleMessageBox(kServiceName, "not registered; run \"quillet-service -RegServer\" first");
    return static_cast<int>(status);
  }
  RegValue local_service;
  // Only the presence of the LocalService value decides service mode; its content is not read.
  m_bService = app_id.QueryValue("LocalService", &local_service) == platform::kRegSuccess;
  Start();
  // Start returns once the loop has ended; Run sets the code to 1 after a failed start or a failed
  // save.
  return static_cast<int>(m_dwWin32ExitCode);
}

int CServiceModule::RegisterServer() {
  Uninstall();  // a previous service may point at another file
  // Order: AppID, the LocalService and ServiceParameters values, the service, then class and type
  // library; the exit code is the first failing registry status, while Install's result is only
  // shown as a message.
  RegStatus status = RegisterAppId();
  RegKey app_id;
  if (status == platform::kRegSuccess) status = RegKey::Create(RegRoot::kClassesRoot, kAppIdKey, &app_id);
  if (status != platform::kRegSuccess) return static_cast<int>(status);
  app_id.DeleteValue("LocalService");
  app_id.SetValue("LocalService", RegValue::String(kServiceName));
  app_id.SetValue("ServiceParameters", RegValue::String("-Service"));
  Install();
  // Runs even when Install failed; only the registry statuses decide the exit code.
  status = platform::RegisterClass(NoteServerClass());
  if (status == platform::kRegSuccess) status = platform::RegisterTypeLib(ServerTypeLib());
  return static_cast<int>(status);
}

// Every step runs even after an earlier one failed, so as much as possible is removed; the first
// failing status, in the order AppID, class, type library, becomes the exit code, and Uninstall's
// result is only shown.
int CServiceModule::UnregisterServer() {
  RegStatus status = UnregisterAppId();
  Uninstall();
  RegStatus class_status = platform::UnregisterClass(NoteServerClass());
  RegStatus lib_status = platform::UnregisterTypeLib(ServerTypeLib());
  for (RegStatus s : {status, class_status, lib_status})
    if (s != platform::kRegSuccess) return static_cast<int>(s);
  return 0;
}

// A packaged unit is the package's and the administrator's: registering
// leaves it, and whether it is enabled, as they have it.
bool CServiceModule::Install() {
  // An already installed service is also left as it is and counts as success.
  if (platform::IsServicePackaged(kServiceName) || platform::IsServiceInstalled(kServiceName)) return true;
  platform::ServiceDefinition def{kServiceName, kDisplayName, platform::ModulePath(), true};
  switch (platform::InstallService(def)) {
    case platform::ScmResult::kOk: return true;
    case platform::ScmResult::kCannotOpenManager:
      platform::ConsoleMessageBox(kServiceName, "Couldn't open service manager");
      return false;
    default:
      platform::ConsoleMessageBox(kServiceName, "Couldn't create service");
      return false;
  }
}

bool CServiceModule::Uninstall() {
  // Succeeds without acting when the service is packaged or not installed, which lets
  // RegisterServer call it first on every registration.
  if (platform::IsServicePackaged(kServiceName) || !platform::IsServiceInstalled(kServiceName)) return true;
  switch (platform::UninstallService(kServiceName)) {
    case platform::ScmResult::kOk: return true;
    case platform::ScmResult::kCannotOpenManager:
      platform::ConsoleMessageBox(kServiceName, "Couldn't open service manager");
      return false;
    case platform::ScmResult::kCannotOpenService:
      platform::ConsoleMessageBox(kServiceName, "Couldn't open service");
      return false;
    default:
      platform::ConsoleMessageBox(kServiceName, "Service could not be deleted");
      return false;
  }
}

void CServiceModule::Start() {
  // The queue exists before any control can arrive, so no stop is lost.
  m_dwThreadID = platform::CurrentThreadId();
  platform::CreateMessageQueue();
  // A failed dispatcher start turns the process into a plain server: m_bService is cleared, so
  // later status reports and events no longer go to the service manager as a service's.
  if (m_bService && !platform::StartServiceCtrlDispatcher([this] { ServiceMain(); })) m_bService = false;
  if (!m_bService) {
    // A plain server is stopped by the same signals as the service.
    platform::RegisterServiceCtrlHandler([this](uint32_t control) { Handler(control); });
    // Blocks until a quit ends Run's message loop.
    Run();
  }
}

// Reports start pending before and after installing the handler; without a handler it returns
// without running, since no stop control could reach it.
void CServiceModule::ServiceMain() {
  SetServiceStatus(platform::kServiceStartPending);
  if (!platform::RegisterServiceCtrlHandler([this](uint32_t control) { Handler(control); })) {
    LogError("Handler not installed");
    return;
  }
  SetServiceStatus(platform::kServiceStartPending);
  Run();
  SetServiceStatus(platform::kServiceStopped);
  LogEvent("Service stopped");
}

// A stop reports stop pending and posts a quit to the thread kept in m_dwThreadID, ending Run's
// loop; the other listed controls are accepted and ignored, any other is logged.
void CServiceModule::Handler(uint32_t control) {
  switch (control) {
    case platform::kControlStop:
      SetServiceStatus(platform::kServiceStopPending);
      platform::PostQuitMessageTo(m_dwThreadID);
      break;
    case platform::kControlPause:
    case platform::kControlContinue:
    case platform::kControlInterrogate:
    case platform::kControlShutdown:
      break;
    default:
      LogEvent("Bad service request");
  }
}

// An empty configured path is replaced by the derived one and written back, so later starts read
// it directly; an empty derived path is written and passed on as it is.
void CServiceModule::OpenLog() {
  std::string path = CServerConfig::ReadText(server_value::kLogFilePath, kLogFilePathSize);
  if (path.empty()) {
    path = DeriveLogPath(CServerConfig::ReadText(server_value::kGroupSrvStg, kStoragePathSize),
                         CServerConfig::ServiceFolder());
    CServerConfig::WriteText(server_value::kLogFilePath, path);
  }
  CServerLog::SetLog(path, CServerConfig::ReadFlag(server_value::kVerboseLog, false));
}

void CServiceModule::Run() {
  // Recorded and the queue created again on the thread that runs the loop below, since Handler's
  // quit must reach the thread calling GetMessage.
  m_dwThreadID = platform::CurrentThreadId();
  platform::CreateMessageQueue();
  OpenLog();
  CServerLog::Write("---------------- Starting Quillet service -------------");

  // The destructor also calls TearDown, which does nothing after the explicit call further down.
  CQuilletServer server(*this);
  if (server.Start()) {
    // Other programs of the machine see the server up while this exists.
    auto start_event = platform::MachineEvent::Create(kServiceStartedEvent);
    if (!start_event)
      CServerLog::Write("[Run()] ERROR, unable to create event %s; other programs will not see the service running.",
                        kServiceStartedEvent);
    platform::ThreadMessage msg;
    // Loops without dispatching anything until GetMessage returns false; the quit posted by
    // Handler on a stop is what is meant to end it.
    while (platform::GetMessage(&msg)) {
    }
  } else {
    // A start that failed (no network yet, a port taken) ends as a failure,
    // so that the service manager tries again.
    m_dwWin32ExitCode = 1;
  }
  // A stop that could not save what the service took ends as a failure,
  // which the service manager and the journal show.
  if (!server.TearDown()) {
    m_dwWin32ExitCode = 1;
    LogError("The database could not be saved at the stop; see the service's log.");
  }
  CServerLog::Write("--- Quillet service Stopped ---");
}

// Formats printf-style and reports the text under the service name, passing m_bService along with
// it.
void CServiceModule::LogEvent(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  platform::ReportEvent(kServiceName, text, m_bService);
}

void CServiceModule::LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  // Same as LogEvent but reported with the error event type.
  platform::ReportEvent(kServiceName, text, m_bService, platform::EventType::kError);
}

// The state is kept for a plain run as well, but reaches the service manager only when running as
// a service.
void CServiceModule::SetServiceStatus(platform::ServiceState state) {
  m_State = state;
  if (m_bService) platform::SetServiceStatus(state);
}
