// Unpredictable numbers from the system's random source.
#pragma once

#include <cstdint>

namespace platform {

// A 32-bit value no other machine can guess; never 0.
uint32_t RandomNonZero32();

}  // namespace platform
