/*
 * Maps the service calls onto systemd's notify protocol. The dispatcher runs the service body only
 * when NOTIFY_SOCKET is set. The control handler runs on a detached thread that waits for the
 * control signals, which the caller blocks. State changes go to the manager as single datagrams,
 * and do nothing when there is no socket.
 */
#include "platform/service/service_control.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace platform {
namespace {

// User controls 128 and 129, which SIGUSR1 and SIGUSR2 stand for.
constexpr uint32_t kUserControl1 = 128;
constexpr uint32_t kUserControl2 = 129;

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  return set;
}

uint32_t ControlFor(int sig) {
  switch (sig) {
    case SIGTERM:
    case SIGINT: return kControlStop;
    case SIGHUP: return kControlInterrogate;
    case SIGUSR1: return kUserControl1;
    // Only the five signals in ControlSignals reach here, so the default case is SIGUSR2.
    default: return kUserControl2;
  }
}

void Notify(const std::string& message) {
  const char* socket_path = std::getenv("NOTIFY_SOCKET");
  if (!socket_path || !*socket_path) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = std::strlen(socket_path);
  // The address length is given explicitly, so the path needs no NUL; it only has to fit.
  if (len >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, socket_path, len);
  // A leading '@' names a Linux abstract socket, whose address starts with a NUL byte.
  if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; the result is ignored, so status
  // reports are best effort.
  sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
  close(fd);
}

}  // namespace

bool StartServiceCtrlDispatcher(const std::function<void()>& service_main) {
  const char* socket_path = std::getenv("NOTIFY_SOCKET");
  if (!socket_path || !*socket_path) return false;
  service_main();
  return true;
}

bool RegisterServiceCtrlHandler(std::function<void(uint32_t control)> handler) {
  sigset_t set = ControlSignals();
  // The mask must be set before the thread starts: the new thread inherits it, and sigwait only
  // takes signals that are blocked.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  try {
    std::thread([set, handler = std::move(handler)] {
      while (true) {
        int sig = 0;
        // A failed sigwait is retried, so the thread waits for the whole life of the process.
        if (sigwait(&set, &sig) == 0) handler(ControlFor(sig));
      }
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void SetServiceStatus(ServiceState state) {
  switch (state) {
    case kServiceStartPending: Notify("STATUS=Starting"); break;
    case kServiceRunning: Notify("READY=1\nSTATUS=Running"); break;
    case kServiceStopPending: Notify("STOPPING=1\nSTATUS=Stopping"); break;
    case kServiceStopped: Notify("STATUS=Stopped"); break;
  }
}

}  // namespace platform
