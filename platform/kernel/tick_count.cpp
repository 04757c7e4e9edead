/*
 * Reads the monotonic clock as milliseconds cut to 32 bits, and suspends the calling thread
 * through the standard library.
 */
#include "platform/kernel/tick_count.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace platform {

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
