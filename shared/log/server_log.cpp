#include "shared/log/server_log.h"

#include <cstdarg>
#include <mutex>

#include "platform/file.h"
#include "platform/kernel/tick_count.h"
#include "shared/log/log_format.h"

namespace {

using platform::ExclusiveFile;

// The service's log is the machine's, kept as the system keeps its logs.
constexpr ExclusiveFile::Readers kReaders = ExclusiveFile::Readers::kLogReaders;

std::mutex g_mu;
// The service's own threads take turns at the file, so that none of its
// lines is lost to another of its threads holding the exclusive open; only
// another process can still be in the way.
std::mutex g_write_mu;
std::string g_path;
bool g_verbose = false;
int g_lines_lost = 0;  // to a full disk since the last line written; under g_write_mu

void WriteLine(bool verbose_line, const char* format, va_list args) {
  std::string path;
  {
    std::lock_guard lock(g_mu);
    if (g_path.empty() || (verbose_line && !g_verbose)) return;
    path = g_path;
  }
  std::string stamp = LogTimeStamp(" ");
  std::string line = stamp + FormatV(format, args) + "\r\n";

  std::lock_guard turn(g_write_mu);
  auto file = ExclusiveFile::Open(path, ExclusiveFile::Disposition::kOpenAlways, kReaders);
  if (!file) {
    platform::Sleep(20);
    file = ExclusiveFile::Open(path, ExclusiveFile::Disposition::kOpenAlways, kReaders);
    if (!file) return;
  }
  if (file->SeekToEnd() > CServerLog::kMaxSize) {
    file.reset();
    file = ExclusiveFile::Open(path, ExclusiveFile::Disposition::kCreateAlways, kReaders);
    if (!file) return;
  }
  // Lines lost to a full disk are told of once, by the first line that fits.
  const std::string lost =
      g_lines_lost == 0
          ? std::string()
          : stamp + "[WriteLog()] The disk was full: " + std::to_string(g_lines_lost) +
                " lines of this log could not be written.\r\n";
  switch (file->Append(lost + line)) {
    case ExclusiveFile::Appended::kWhole: g_lines_lost = 0; break;
    case ExclusiveFile::Appended::kNoRoom: ++g_lines_lost; break;
    case ExclusiveFile::Appended::kFailed: break;
  }
}

}  // namespace

void CServerLog::SetLog(const std::string& path, bool verbose) {
  std::lock_guard lock(g_mu);
  g_path = path;
  g_verbose = verbose;
}

void CServerLog::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(false, format, args);
  va_end(args);
}

void CServerLog::WriteVerbose(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(true, format, args);
  va_end(args);
}
