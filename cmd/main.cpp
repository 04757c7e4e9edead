// quillcmd: posts one note from a command line, a script or a scheduled job,
// as an anonymous sender, through Quillcore's NoteNetwork object alone.
// Exit codes: 0 usage asked for, 1 the server accepted the post, -1 anything
// else, with its reason on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/anonymous_post.h"
#include "cmd/command_line.h"
#include "cmd/note_file.h"
#include "cmd/quillcmd_strings.h"
#include "platform/coding.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/machine.h"
#include "platform/text/codepage.h"
#include "shared/config/client_settings.h"
#include "shared/quillcore_ids.h"
#include "quillet_version.h"

namespace {

using platform::ComPtr;
using platform::FAILED;
using platform::SUCCEEDED;

constexpr int kUsageShown = 0;
constexpr int kPosted = 1;
constexpr int kFailed = -1;

int ShowUsage(int code) {
  std::fputs(kUsageText, stdout);
  return code;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kFailed;
}

std::string PostFailure(const PostOutcome& outcome) {
  switch (outcome.kind) {
    case PostOutcome::kNoConnection: return kNoConnection;
    case PostOutcome::kNoAnswer: return kNoAnswer;
    case PostOutcome::kRefused:
      return outcome.status == kStatusPostFailed ? kPostRefused
             : outcome.status == kStatusTooBusy  ? kServerBusy
                                                 : kPostFailed + (" " + std::to_string(outcome.status));
    case PostOutcome::kAccepted: break;
  }
  return "";
}

// The network object, ready for requests to the configured server; null
// (after the message) when it cannot be had. *server_ip is 0 when the name
// does not resolve.
ComPtr<INoteNetwork> PrepareNetwork(uint32_t* server_ip) {
  std::string server = CClientSettings::ServerName();
  ComPtr<INoteNetwork> net;
  bool ready =
      SUCCEEDED(platform::CoCreateInstance(platform::GuidOf(kClsidNoteNetwork), nullptr, platform::CLSCTX_INPROC_SERVER,
                                           INoteNetwork::kIid, reinterpret_cast<void**>(net.Receive()))) &&
      SUCCEEDED(net->InitNetwork(nullptr, 0, 1));
  // Beside the message that every such failure gives, why, when the
  // objects are there and it is the server's name.
  const char* reason = nullptr;
  if (ready && server.empty()) {
    ready = false;
    reason = kNoServerName;
  }
  if (ready) {
    platform::Bstr host_name;
    ready = SUCCEEDED(net->ResolveHostIP(server.c_str(), host_name.Receive(), server_ip));
    if (!ready) reason = kServerNameUnknown;
  }
  if (!ready) {
    std::fprintf(stderr, "%s\n", kNoComObjects);
    if (reason) std::fprintf(stderr, "%s\n", reason);
    if (net) net->ShutdownNet();
    return nullptr;
  }
  net->SetServerIP(*server_ip);
  return net;
}

}  // namespace

int main(int argc, char** argv) {
  NoteDatagram note;
  // The server stamps the time and the rest itself.
  platform::PutFixed32(note.bytes(), NoteDatagram::kOne, 0);
  note.set_machine(platform::Utf8ToAnsi(platform::ComputerName()));
  note.set_user(platform::Utf8ToAnsi(platform::UserName()));

  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("quillcmd %s\n", QUILLET_VERSION);
    return kUsageShown;
  }
  std::string line = CommandLineFromArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (IsUsageRequest(line)) return ShowUsage(kUsageShown);
  std::optional<CommandLine> options = ParseCommandLine(line);
  if (!options) {
    ShowUsage(kFailed);
    return Failed(kInvalidCommandLine);
  }
  std::optional<std::string> text = options->text;
  if (options->file && !(text = ReadNoteFile(*options->file))) {
    ShowUsage(kFailed);
    return Failed(std::string(kUnreadableFile) + " '" + *options->file + "'");
  }
  note.set_text(*text);
  // A post without addresses goes to everybody; one whose every address was
  // skipped is refused, as the server refuses one whose addresses are all invalid.
  if (options->addressed && options->addresses.empty()) return Failed(kNoValidAddress);

  uint32_t server_ip = 0;
  ComPtr<INoteNetwork> net = PrepareNetwork(&server_ip);
  if (!net) return kFailed;
  // Here a connection to 0.0.0.0 would reach this very machine.
  if (server_ip == 0) {
    net->ShutdownNet();
    return Failed(kServerNameUnknown);
  }
  PostOutcome outcome = PostAnonymousNote(net.Get(), note, options->addresses);
  net->ShutdownNet();
  return outcome.kind == PostOutcome::kAccepted ? kPosted : Failed(PostFailure(outcome));
}
