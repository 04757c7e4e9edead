// Who is calling: a method of an object served over the object RPC may ask
// for the address its caller connects from, as a server asks DCOM for its
// client's binding. The address is the TCP peer the object-RPC server
// accepted, so a caller cannot write another one.
#pragma once

#include <cstdint>

namespace platform {

// The IPv4 address (network byte order) of the object-RPC connection whose
// call this thread is serving; 0 on any other thread, so an in-process
// caller has none.
uint32_t CallerAddress();

// Marks the calling thread as serving the connection from peer_address
// until the object goes out of scope. For the object-RPC server, and for
// tests that stand for a remote caller.
class ScopedCallerAddress {
 public:
  explicit ScopedCallerAddress(uint32_t peer_address);
  ~ScopedCallerAddress();
  ScopedCallerAddress(const ScopedCallerAddress&) = delete;
  ScopedCallerAddress& operator=(const ScopedCallerAddress&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace platform
