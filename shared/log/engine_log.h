// Quillcore's log file, one per client process:
// "MM/DD hh:mm:ss->(line: N, file: name) text" and CR LF.
//
// Enabled when the client program gives a path. Writing never fails for the
// caller. The file is opened for each line with no sharing and no retry; a
// file already over 100000 bytes is deleted and begun anew.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CEngineLog {
 public:
  static constexpr uint64_t kMaxSize = 100000;
  enum Level { kNormal = 0, kVerbose = 1 };

  void SetLog(const std::string& path, bool verbose);
  bool enabled() const;

  // level 0 is normal, any other verbose. source_file is the emitting
  // module's path, of which only the file name is written.
  void Write(const char* source_file, int source_line, int level, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

 private:
  mutable std::mutex m_Mutex;
  std::string m_Path;
  bool m_Verbose = false;
};

// Logs with the caller's source position.
#define ENGINE_LOG(log, level, ...) (log).Write(__FILE__, __LINE__, (level), __VA_ARGS__)
