/*
 * Formats printf-style text into strings of any length and stamps log lines with the local time,
 * for both log writers.
 */
#include "shared/log/log_format.h"

#include <cstdio>

#include "platform/local_time.h"

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // vsnprintf consumes the va_list, so the sizing pass runs on a copy and the real pass can still
  // use args.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // One byte more for the terminator vsnprintf writes; the resize then cuts it off.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string LogTimeStamp(const char* tail) {
  platform::LocalTime t = platform::GetLocalTime();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d:%02d%s", t.month, t.day, t.hour, t.minute, t.second, tail);
  return buf;
}
