// What quillctl says when something fails, and the exit status it ends with:
// the server's codes and Quillcore's results put into words.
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
