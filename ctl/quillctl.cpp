// quillctl: Quillet for terminals and scripts, built on Quillcore's objects
// alone (it never talks to the network itself).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/failure_text.h"
#include "ctl/options.h"
#include "ctl/session.h"
#include "platform/kernel/window_messages.h"
#include "platform/machine.h"
#include "platform/service/service_control.h"
#include "platform/terminal.h"
#include "quillet_version.h"
#include "shared/com/note_interface.h"

namespace {

// The administrator's password, or an error text when there is none to be
// had: an empty one is never an administrator's, and sending it would only
// count as a failed attempt.
std::string ReadPassword(const Options& o, std::string* password) {
  if (!o.password_file.empty()) {
    std::ifstream in(o.password_file);
    if (!in) return "cannot read the password file '" + o.password_file + "': " + std::strerror(errno);
    std::getline(in, *password);
    if (in.bad()) return "cannot read the password file '" + o.password_file + "'";
    return password->empty() ? "the password file '" + o.password_file + "' holds no password" : "";
  }
  if (const char* env = std::getenv("QUILLCTL_PASSWORD")) *password = env;
  else if (platform::StdinIsTerminal()) {
    std::fprintf(stderr, "Password: ");
    *password = platform::ReadLineWithoutEcho();
    std::fprintf(stderr, "\n");
  }
  return password->empty() ? "--admin needs a password: --password-file, QUILLCTL_PASSWORD or a terminal" : "";
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation =
      ParseArguments(std::vector<std::string>(argv + 1, argv + argc), platform::UserName(), platform::ComputerName());
  const Options& o = invocation.options;
  switch (invocation.kind) {
    case Invocation::kVersion: std::printf("quillctl %s\n", QUILLET_VERSION); return kExitOk;
    case Invocation::kHelp: std::fputs(invocation.text.c_str(), stdout); return kExitOk;
    case Invocation::kUsageError:
      return ReportUsage(invocation.command ? std::string(invocation.command->name) : "", invocation.text);
    case Invocation::kRun: break;
  }

  std::string password;
  if (o.admin) {
    std::string error = ReadPassword(o, &password);
    if (!error.empty()) return ReportUsage(o.command, error);
  }

  // Static: the control thread may still call its handler while main returns.
  static WatchSignal signal;
  platform::WindowHandle window = platform::RegisterWindowReceiver([](uint32_t message, uintptr_t, intptr_t) {
    if (message == kNoteArrivalMessage) signal.NotesArrived();
  });
  // SIGINT and SIGTERM end a watch, through a thread of their own (set up
  // before any other thread starts).
  platform::RegisterServiceCtrlHandler([](uint32_t control) {
    if (control == platform::kControlStop) signal.Stop();
  });

  int result;
  {
    Session session(window, signal);
    result = session.Open(o, password);
    if (result == 0) result = invocation.command->run(session, o);
  }
  platform::UnregisterWindowReceiver(window);
  return result;
}
