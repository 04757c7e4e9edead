// The server's log file: one line per event, "MM/DD hh:mm:ss text" and CR LF.
//
// One log per process, set once at service start before anything is logged;
// until then, and whenever the path is empty, nothing is written. Writing
// never fails for the caller: a line that cannot be written is lost. The file
// is opened for each line with no sharing; a writer that finds it held waits
// 20 ms once. A file already over 300000 bytes is emptied before the line.
#pragma once

#include <cstdint>
#include <string>

class CServerLog {
 public:
  static constexpr uint64_t kMaxSize = 300000;

  static void SetLog(const std::string& path, bool verbose);

  // Always written (when a path is set).
  static void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Written only when verbose logging is on.
  static void WriteVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
