// What quillctl says when something fails, and the exit status it ends with:
// the server's codes and Quillcore's results put into words, and the lines
// that say so on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"

// Exit statuses, as quillctl's help and manual page list them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;     // a request failed, or the server refused it
constexpr int kExitUsage = 2;      // bad input: command, arguments, password file
constexpr int kExitNoServer = 3;   // no server answered, or it could not be reached
constexpr int kExitRefused = 4;    // the server refused the login

struct Failure {
  int exit_status;
  std::string message;  // without the program's name
};

// A failed Login of `who` (USER/MACHINE), from its result and status.
Failure DescribeLoginFailure(platform::HRESULT hr, int32_t status, const std::string& who);

// Why a request failed, from its result and the server's code (0: none).
std::string FailureReason(platform::HRESULT hr, uint32_t code);

// Says on standard error what is wrong with the command line and where its
// help is: command's (empty: none known yet), or the program's. Returns
// kExitUsage.
int ReportUsage(const std::string& command, const std::string& error);

// Says on standard error that `what` failed and why. Returns kExitFailed.
int ReportFailure(const std::string& what, platform::HRESULT hr, uint32_t code = 0);
