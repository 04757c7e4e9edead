/*
 * Keeps the caller address per thread; ScopedCallerAddress saves the previous value and restores
 * it, so scopes can nest.
 */
#include "platform/com/call_context.h"

namespace platform {
namespace {

thread_local uint32_t t_caller_address = 0;

}  // namespace

uint32_t CallerAddress() { return t_caller_address; }

ScopedCallerAddress::ScopedCallerAddress(uint32_t peer_address) : previous_(t_caller_address) {
  t_caller_address = peer_address;
}

ScopedCallerAddress::~ScopedCallerAddress() { t_caller_address = previous_; }

}  // namespace platform
