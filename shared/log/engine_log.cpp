#include "shared/log/engine_log.h"

#include <cstdarg>
#include <cstring>

#include "platform/file.h"
#include "shared/log/log_format.h"

using platform::ExclusiveFile;

namespace {
// Quillcore's log belongs to the user whose program writes it.
constexpr ExclusiveFile::Readers kReaders = ExclusiveFile::Readers::kOwner;
}  // namespace

void CEngineLog::SetLog(const std::string& path, bool verbose) {
  std::lock_guard lock(m_Mutex);
  m_Path = path;
  m_Verbose = verbose;
}

bool CEngineLog::enabled() const {
  std::lock_guard lock(m_Mutex);
  return !m_Path.empty();
}

void CEngineLog::Write(const char* source_file, int source_line, int level, const char* format, ...) {
  std::string path;
  {
    std::lock_guard lock(m_Mutex);
    if ((level != kNormal && !m_Verbose) || m_Path.empty()) return;
    path = m_Path;
  }
  const char* name = source_file;
  for (const char* p = source_file; *p; ++p)
    if (*p == '/') name = p + 1;

  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  std::string rest = "(line: " + std::to_string(source_line) + ", file: " + name + ") " + text + "\r\n";
  std::string stamp = LogTimeStamp("->");

  // The program's own threads take turns at the file, so that none loses a
  // line to another holding the exclusive open.
  static std::mutex turns;
  std::lock_guard turn(turns);
  auto file = ExclusiveFile::Open(path, ExclusiveFile::Disposition::kOpenAlways, kReaders);
  if (!file) return;
  if (file->SeekToEnd() > kMaxSize) {
    file.reset();
    platform::DeleteFile(path);
    file = ExclusiveFile::Open(path, ExclusiveFile::Disposition::kCreateAlways, kReaders);
    if (!file) return;
  }
  file->Append(stamp + rest);
}
