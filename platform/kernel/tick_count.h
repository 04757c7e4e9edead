// The system tick count: milliseconds since the machine started, 32 bits,
// wrapping after about 49.7 days. Compare tick counts by unsigned difference.
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetTickCount();

// Suspends the calling thread for ms milliseconds.
void Sleep(uint32_t ms);

}  // namespace platform
