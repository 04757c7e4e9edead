// Test support: a listener on the server's machine at the connection port
// clients are told, in front of the service, which is moved to another
// port. It passes every request on, except those its picker turns away,
// which it closes without a reply (on the request's unread rest, so the
// client sees its connection reset); and it can stop listening for a while,
// so that every connection to the port is refused. From the test's thread
// only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "shared/wire/request.h"
#include "tests/support/test_lan.h"

namespace quillet::testing {

class RequestRelay {
 public:
  using Picker = std::function<bool(const RequestBlock& block, uint32_t from)>;
  static constexpr uint16_t kServicePort = 50791, kUsualPort = 50782;

  // Moves the service on `machine`; false when it does not start again there.
  static bool MoveService(TestLan& lan, const std::string& machine);

  // Listens in the machine's network at its address (dotted).
  RequestRelay(const LanMachine& machine, Picker closes);
  ~RequestRelay();
  // Whether it listens; else the error it met is in error().
  bool Listening();
  int error() const { return error_; }
  // Stops listening (connections are refused) or listens again; returns
  // once it is so.
  void Listen(bool on);

 private:
  void Run(const std::string& net_namespace, uint32_t address);
  void Relay(int client, uint32_t from, uint32_t address);

  Picker closes_;
  std::atomic<bool> listening_{false}, stop_{false}, want_listening_{true};
  std::atomic<int> error_{0};
  std::thread thread_;
};

}  // namespace quillet::testing
