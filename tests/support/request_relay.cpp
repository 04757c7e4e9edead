/*
 * Puts a TCP relay between clients and the service on a test LAN machine, so a test can drop
 * chosen requests. MoveService restarts the service on kServicePort, then writes the usual port
 * back so clients connect to the relay instead. The constructor starts a thread that enters the
 * machine's network namespace and, while Listen asks for it, accepts on kUsualPort, serving one
 * connection at a time. Each connection's first request block goes to the picker, which may close
 * it unanswered; otherwise the block and all later bytes go on to the service and its reply comes
 * back.
 */
#include "tests/support/request_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/ipv4.h"
#include "platform/testing/child_process.h"
#include "shared/config/registry_keys.h"

namespace quillet::testing {

bool RequestRelay::MoveService(TestLan& lan, const std::string& machine) {
  const std::string key = kServiceKey;
  if (lan.StopService() != 0) return false;
  // Written before the start so the service comes up on kServicePort; the second write then points
  // clients at the relay's port.
  if (!lan.SetValue(machine, key, "ConnPortNum", "REG_DWORD", std::to_string(kServicePort)) ||
      !lan.StartService(machine))
    return false;
  // Clients are told the usual port, where the relay is.
  return lan.SetValue(machine, key, "ConnPortNum", "REG_DWORD", std::to_string(kUsualPort));
}

RequestRelay::RequestRelay(const LanMachine& machine, Picker closes) : closes_(std::move(closes)) {
  thread_ = std::thread(
      [this, ns = machine.NetNamespace(), address = platform::InetAddr(machine.address)] { Run(ns, address); });
}

RequestRelay::~RequestRelay() {
  stop_ = true;
  thread_.join();
}

bool RequestRelay::Listening() {
  return platform::testing::WaitFor([&] { return listening_.load() || error_ != 0; }) && listening_;
}

void RequestRelay::Listen(bool on) {
  want_listening_ = on;
  platform::testing::WaitFor([&] { return listening_ == on || error_ != 0; });
}

void RequestRelay::Run(const std::string& net_namespace, uint32_t address) {
  int ns = open(net_namespace.c_str(), O_RDONLY | O_CLOEXEC);
  // setns moves only this thread into the namespace, so its sockets live there; a stored error
  // ends the waits in Listening and Listen.
  if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return error_.store(-errno);
  close(ns);
  int listener = -1;
  while (!stop_) {
    if (want_listening_ && listener < 0) {
      listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int on = 1;
      setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      timeval wait{0, 100000};
      // The 100 ms timeout makes accept return regularly, so stop_ and want_listening_ are
      // rechecked at least that often.
      setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(kUsualPort);
      at.sin_addr.s_addr = address;
      if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 16) != 0)
        return error_.store(errno);
      listening_ = true;
    } else if (!want_listening_ && listener >= 0) {
      close(listener);
      listener = -1;
      listening_ = false;
    }
    if (listener < 0) {
      // While not listening, the loop only polls the flags every 10 ms.
      usleep(10000);
      continue;
    }
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    int client = accept(listener, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (client >= 0) Relay(client, from.sin_addr.s_addr, address);
  }
  if (listener >= 0) close(listener);
}

void RequestRelay::Relay(int client, uint32_t from, uint32_t address) {
  timeval slow{5, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &slow, sizeof slow);
  RequestBlock block;
  size_t got = 0;
  // Reads until a whole block, end of stream, or the 5 s timeout; a short block skips the picker
  // and is still forwarded.
  for (ssize_t n; got < RequestBlock::kSize &&
                  (n = recv(client, block.bytes().data() + got, RequestBlock::kSize - got, 0)) > 0;)
    got += static_cast<size_t>(n);
  if (got == RequestBlock::kSize && closes_(block, from)) {
    close(client);
    return;
  }
  int service = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kServicePort);
  to.sin_addr.s_addr = address;
  if (connect(service, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(service, block.bytes().data(), got, MSG_NOSIGNAL) == static_cast<ssize_t>(got)) {
    // The rest of the request one way, the reply the other.
    std::thread forward([client, service] {
      uint8_t buf[4096];
      for (ssize_t n; (n = recv(client, buf, sizeof buf, 0)) > 0;) send(service, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
    });
    uint8_t buf[4096];
    for (ssize_t n; (n = recv(service, buf, sizeof buf, 0)) > 0;) send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_RDWR);
    forward.join();
  }
  close(service);
  close(client);
}

}  // namespace quillet::testing
