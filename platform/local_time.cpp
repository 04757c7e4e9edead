/*
 * Converts seconds since 1970 into local calendar fields with localtime_r, adding 1900 to the year
 * and 1 to the month.
 */
#include "platform/local_time.h"

#include <ctime>

namespace platform {

LocalTime ToLocalTime(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm t{};
  localtime_r(&when, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_yday};
}

LocalTime GetLocalTime() { return ToLocalTime(time(nullptr)); }

}  // namespace platform
