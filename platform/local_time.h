// This machine's local time, in the fields the programs show.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year;         // e.g. 2026
  int month, day;   // month 1-12, day 1-31
  int hour, minute, second;  // hour 0-23
  int day_of_year;  // 0-365
};

// Now.
LocalTime GetLocalTime();
// The moment `seconds` after the start of 1970 (UTC), in this machine's
// time zone.
LocalTime ToLocalTime(int64_t seconds);

}  // namespace platform
