// The event log and message boxes of programs without a window.
#pragma once

#include <string_view>

namespace platform {

// How grave an event is; the system log keeps it as the message's priority.
enum class EventType { kInformation, kError };

// Reports one message under a source name: to syslog, with the type's
// priority, when the program runs as a service, else as a line on standard
// output.
void ReportEvent(std::string_view source, std::string_view text, bool as_service,
                 EventType type = EventType::kInformation);

// A message box of a program without a window: "title: text" on standard
// error.
void ConsoleMessageBox(std::string_view title, std::string_view text);

}  // namespace platform
