// How long the engine waits before it answers a ping: a random share of the
// window the server gives, so that many clients do not answer at once.
#pragma once

#include <cstdint>

// r is drawn from 0..32767. A window of 0 is answered at once.
inline uint32_t PingDelay(uint32_t window_ms, uint32_t r) {
  if (window_ms == 0) return 0;
  if (r == 0) r = 1;
  return r > window_ms ? r % window_ms : window_ms / r;
}
