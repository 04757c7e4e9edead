/*
 * Sends an event either to syslog, with the source name as its ident, or as a line on standard
 * output, and prints message boxes on standard error.
 */
#include "platform/service/event_log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

void ReportEvent(std::string_view source, std::string_view text, bool as_service, EventType type) {
  if (as_service) {
    static std::mutex mu;
    static std::string ident;  // openlog keeps the pointer
    // The mutex keeps threads from changing the shared ident while another thread logs under it.
    std::lock_guard lock(mu);
    // Closing the log when the source changes makes the next openlog take the new ident.
    if (ident != source) {
      ident.assign(source);
      closelog();
    }
    openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
    // string_views need not end in a NUL. Passing the text through "%.*s" also keeps any % in it
    // from being read as a format.
    syslog(type == EventType::kError ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(text.size()), text.data());
    return;
  }
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

void ConsoleMessageBox(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace platform
