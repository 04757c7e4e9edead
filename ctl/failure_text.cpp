/*
 * Puts the server's failure codes and the HRESULTs of failed calls into short English reasons, and
 * picks the exit status that goes with each. CodeText is the one table of code texts;
 * DescribeLoginFailure and FailureReason both consult it first and fall back to HRESULT checks and
 * then to raw numbers. ReportUsage and ReportFailure print one line to standard error and return
 * the matching exit status, so callers can return their result directly.
 */
#include "ctl/failure_text.h"

#include <cstdio>

#include "shared/com/note_interface.h"
#include "shared/com/note_server_interface.h"
#include "shared/wire/request.h"

namespace {

// The server's codes of INoteServer and of the wire that mean a failure.
const char* CodeText(uint32_t code) {
  // Unknown codes, including 0, give nullptr, which tells callers to try their own fallbacks.
  switch (code) {
    case kStatusBadRequest: return "the server did not understand the request";
    case kStatusNotValidated: return "the server no longer knows this session";
    case kStatusPostFailed: return "the server refused the note (no valid address)";
    case kStatusTooBusy: return "the server is too busy; try again";
    case kNsGroupExists: return "the group exists already";
    case kNsNoSuchGroup: return "no such group";
    case kNsGroupRequestRefused: return "the server refused the group request";
    case kNsSubscribeFailed: return "could not join the group (is there such a group?)";
    case kNsUnsubscribeFailed: return "could not leave the group (are you in it?)";
    case kNsGroupListFull: return "the server holds as many groups as it can";
    case kNsWrongSession: return "the server no longer knows this session";
    case kNsUnknownUser: return "no such user";
    case kNsUserListFull: return "the server holds as many users as it can";
    case kNsAlreadyLoggedIn: return "already logged in from another address that still answers";
    case kNsUserNotAdded: return "the user could not be added (does it exist already?)";
    case kNsUserNotDeleted: return "the user could not be deleted (is there such a user?)";
    case kNsWrongPassword: return "wrong password";
    case kNsNotAdministrator: return "not an administrator";
    default: return nullptr;
  }
}

}  // namespace

Failure DescribeLoginFailure(platform::HRESULT hr, int32_t status, const std::string& who) {
  // A nonzero code here means the server refused the login, so it ends with kExitRefused (4),
  // never kExitNoServer.
  if (const uint32_t code = LoginRefusalCode(hr)) {
    std::string reason;
    switch (code) {
      // These two cases name `who`, because the general text cannot say which user or machine was
      // meant.
      case kNsUnknownUser: reason = "the server does not know " + who; break;
      case kNsNotAdministrator: reason = who + " is not an administrator"; break;
      default:
        const char* text = CodeText(code);
        // A code missing from the table still shows its number, so code 7 gives "the server's code
        // 7".
        reason = text ? text : "the server's code " + std::to_string(code);
    }
    return {kExitRefused, "login refused: " + reason};
  }
  // This is tested after the refusal, so a refusal code in hr wins over any status.
  if (status == kLoginServerNotFound)
    return {kExitNoServer,
            "no Quillet server found: none answered at the server this machine's settings name, nor on the "
            "multicast group"};
  if (hr == platform::RPC_S_SERVER_UNAVAILABLE) return {kExitNoServer, "the Quillet server could not be reached"};
  if (status == kLoginServerSettingsChanged)
    return {kExitFailed, "login failed: the server's network settings changed again while they were stored; run "
                         "quillctl again"};
  // Code 0 is passed so that only hr decides the reason.
  return {kExitFailed, "login failed: " + FailureReason(hr, 0)};
}

std::string FailureReason(platform::HRESULT hr, uint32_t code) {
  // The server's own code wins over whatever hr says.
  if (const char* text = CodeText(code)) return text;
  if (const uint32_t refusal = LoginRefusalCode(hr); const char* text = CodeText(refusal)) return text;
  if (hr == platform::RPC_S_SERVER_UNAVAILABLE) return "the server could not be reached";
  // The cast makes codes with the top bit set print as negative: 0xFFFFFFFF prints as -1.
  if (code != 0) return "the server answered with code " + std::to_string(static_cast<int32_t>(code));
  if (hr == platform::E_FAIL) return "the server did not answer or refused the request";
  if (hr == platform::E_OUTOFMEMORY) return "out of memory";
  if (hr == platform::E_INVALIDARG || hr == platform::E_POINTER) return "invalid argument";
  char text[48];
  std::snprintf(text, sizeof text, "unexpected error 0x%08x", static_cast<uint32_t>(hr));
  return text;
}

int ReportUsage(const std::string& command, const std::string& error) {
  // The extra space is added only when a command is known: an empty command gives "Try 'quillctl
  // --help'.".
  std::fprintf(stderr, "quillctl: %s\nTry 'quillctl %s%s--help'.\n", error.c_str(), command.c_str(),
               command.empty() ? "" : " ");
  return kExitUsage;
}

int ReportFailure(const std::string& what, platform::HRESULT hr, uint32_t code) {
  std::fprintf(stderr, "quillctl: %s failed: %s\n", what.c_str(), FailureReason(hr, code).c_str());
  return kExitFailed;
}
