// The 12-hour clock the window programs show times with: hours 13-23 less
// 12 with "pm", noon as 12 "pm", 0-11 as they are with "am" (midnight
// shows 0).
#pragma once

#include "platform/local_time.h"

inline int Hour12(const platform::LocalTime& t) { return t.hour > 12 ? t.hour - 12 : t.hour; }
inline const char* AmPm(const platform::LocalTime& t) { return t.hour >= 12 ? "pm" : "am"; }
