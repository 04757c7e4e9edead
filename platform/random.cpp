#include "platform/random.h"

#include <sys/random.h>

#include <random>

namespace platform {

uint32_t RandomNonZero32() {
  uint32_t value = 0;
  while (value == 0) {
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
      value = std::random_device{}();  // getrandom unavailable: the library's own source
  }
  return value;
}

}  // namespace platform
