// The event log and message boxes of programs without a window.
#pragma once

#include <string_view>

namespace platform {

// Reports one information message under a source name: to syslog when the
// program runs as a service, else as a line on standard output.
void ReportEvent(std::string_view source, std::string_view text, bool as_service);

// A message box of a program without a window: "title: text" on standard
// error.
void ConsoleMessageBox(std::string_view title, std::string_view text);

}  // namespace platform
