/*
 * Wraps Linux IPv4 sockets in plain integer and status results. OpenBound creates and binds the
 * sockets that the open and connect calls return, recording errno per thread for LastOpenError,
 * and the datagram sockets also ask for kernel receive stamps. Timed receive and send try a
 * non-blocking call first, then wait with poll, retrying on EINTR. A classic BPF program drops
 * chosen UDP datagrams in the kernel. SocketWaiter adds an eventfd to each poll set so that
 * another thread can end the wait.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <byteswap.h>
#include <errno.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Size of WaitReadable's poll set, which holds one more entry for the wake eventfd.
constexpr size_t kMaxWaitSockets = 8;

// The port is turned to network order here; the address is stored as given, already in network
// order.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

bool SetOption(int socket, int level, int name, const void* value, socklen_t size) {
  return setsockopt(socket, level, name, value, size) == 0;
}

bool SetIntOption(int socket, int level, int name, int value) {
  return SetOption(socket, level, name, &value, sizeof value);
}

// Kept per thread so that one thread's failure does not replace another's reason; only Failed and
// OpenBound set it.
thread_local int t_open_error = 0;

// Closes a socket that could not be set up, keeping why for LastOpenError.
int Failed(int s) {
  // errno is saved before close, which may change it.
  t_open_error = errno;
  close(s);
  return kInvalidSocket;
}

// A new IPv4 socket with SO_REUSEADDR, bound to (address, port).
int OpenBound(int type, uint32_t address, uint16_t port) {
  // type may carry SOCK_NONBLOCK, as ConnectTcp passes; SOCK_CLOEXEC is added at creation.
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) {
    t_open_error = errno;
    return kInvalidSocket;
  }
  sockaddr_in sa = MakeAddress(address, port);
  // SO_REUSEADDR must be set before bind to count for that bind.
  if (!SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1) ||
      bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
    return Failed(s);
  return s;
}

// Milliseconds left until deadline, never negative.
int Remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped at 0 because a negative poll timeout would wait without limit once the deadline has
  // passed.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on one socket; poll's result (1 ready, 0 time-out, -1 error).
int PollOne(int socket, short events, int timeout_ms) {
  pollfd p{socket, events, 0};
  int n;
  // A signal interrupting poll restarts it with the same timeout_ms.
  do n = poll(&p, 1, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n;
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

// A zero errno means no open has failed on this thread.
std::string LastOpenError() { return t_open_error ? std::strerror(t_open_error) : ""; }

// Asks the system to stamp each datagram with its receive time; a socket
// without the stamps still works (ReceiveDatagram then takes the time of
// the call).
int StampArrivals(int s) {
  // A negative s passes through untouched, so the call can wrap OpenBound directly.
  if (s >= 0) SetIntOption(s, SOL_SOCKET, SO_TIMESTAMPNS, 1);
  return s;
}

int OpenUdpSocket(uint32_t address, uint16_t port) { return StampArrivals(OpenBound(SOCK_DGRAM, address, port)); }

int OpenMulticastSocket(uint16_t port, uint32_t group, uint32_t interface_address) {
  // Bound on any address, since the group address decides delivery; group and interface are in
  // network order.
  int s = StampArrivals(OpenBound(SOCK_DGRAM, INADDR_ANY, port));
  if (s < 0) return kInvalidSocket;
  ip_mreq join{};
  join.imr_multiaddr.s_addr = group;
  join.imr_interface.s_addr = interface_address;
  // Without IP_MULTICAST_ALL off, a socket bound to any address also gets the
  // groups other sockets of the machine joined on the same port.
  if (!SetIntOption(s, IPPROTO_IP, IP_MULTICAST_ALL, 0) ||
      !SetOption(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join))
    return Failed(s);
  return s;
}

bool SetMulticastSending(int socket, int ttl, uint32_t interface_address) {
  if (!SetIntOption(socket, IPPROTO_IP, IP_MULTICAST_TTL, ttl)) return false;
  // An interface of 0 leaves the outgoing interface to the routing table.
  if (interface_address == 0) return true;
  in_addr out{interface_address};
  return SetOption(socket, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
}

bool SetReceiveRoom(int socket, int bytes) { return SetIntOption(socket, SOL_SOCKET, SO_RCVBUF, bytes); }

bool DropDatagramsLeadingWith(int socket, std::span<const uint16_t> leading) {
  // Capping at 64 keeps every jump offset, at most 65 here, within the 8-bit jump fields of a BPF
  // instruction.
  if (leading.size() > 64) return false;
  // The filter sees a datagram from its UDP header on: the data start 8
  // bytes in, and loads read in network order.
  constexpr uint32_t kData = 8;
  const auto jumps = static_cast<uint8_t>(leading.size());
  // Layout for two values: 0 load length; 1 if length >= 10 go on, else jump 3 to 5; 2 load the
  // first two data bytes; 3 on a match jump 2 to 6; 4 on a match jump 1 to 6; 5 keep; 6 drop.
  std::vector<sock_filter> code = {
      BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kData + 2, 0, static_cast<uint8_t>(jumps + 1)),  // short: kept
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kData),
  };
  for (uint8_t i = 0; i < jumps; ++i)
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bswap_16(leading[i]), static_cast<uint8_t>(jumps - i), 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF));  // kept whole
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));           // dropped
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return SetOption(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

int OpenTcpListener(uint32_t address, uint16_t port, int backlog) {
  int s = OpenBound(SOCK_STREAM, address, port);
  // A failed listen closes the socket and records why; a failed OpenBound has already recorded its
  // own reason.
  if (s >= 0 && listen(s, backlog) != 0) return Failed(s);
  // Refused only by a system without Fast Open: connections then open as
  // always.
  if (s >= 0) SetIntOption(s, IPPROTO_TCP, TCP_FASTOPEN, backlog);
  return s;
}

int AcceptConnection(int listener, uint32_t* peer_address) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  int s = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
  // peer_address is written only on success.
  if (s < 0) return kInvalidSocket;
  *peer_address = peer.sin_addr.s_addr;
  return s;
}

int ConnectTcp(uint32_t address, uint16_t port, uint32_t local_address, uint32_t timeout_ms, bool fast_open) {
  // Port 0 lets the system pick an ephemeral port; SOCK_NONBLOCK makes connect return EINPROGRESS
  // instead of blocking, and the socket stays non-blocking afterwards.
  int s = OpenBound(SOCK_STREAM | SOCK_NONBLOCK, local_address, 0);
  if (s < 0) return kInvalidSocket;
  // With a cookie, connect returns at once and the first send opens.
  if (fast_open) SetIntOption(s, IPPROTO_TCP, TCP_FASTOPEN_CONNECT, 1);
  sockaddr_in sa = MakeAddress(address, port);
  bool connected = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  // Writability means the handshake ended, well or not; SO_ERROR tells which, 0 meaning connected.
  // A time-out or poll error leaves connected false.
  if (!connected && errno == EINPROGRESS && PollOne(s, POLLOUT, static_cast<int>(timeout_ms)) == 1) {
    int error = 0;
    socklen_t size = sizeof error;
    connected = getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  if (!connected) {
    close(s);
    return kInvalidSocket;
  }
  return s;
}

bool SendDatagram(int socket, std::span<const uint8_t> data, uint32_t address, uint16_t port,
                  uint32_t source_address) {
  sockaddr_in sa = MakeAddress(address, port);
  iovec iov{const_cast<uint8_t*>(data.data()), data.size()};
  msghdr msg{};
  msg.msg_name = &sa;
  msg.msg_namelen = sizeof sa;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Aligned for cmsghdr as CMSG_FIRSTHDR needs; with no source address, msg_control stays null and
  // the buffer goes unused.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (source_address != 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst chooses the source address; ipi_ifindex stays 0, leaving the interface to the
    // route.
    info.ipi_spec_dst.s_addr = source_address;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  // MSG_NOSIGNAL keeps a failing send from raising SIGPIPE; a short or failed send gives false.
  ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(data.size());
}

int ReceiveDatagram(int socket, std::span<uint8_t> buffer, uint32_t* source_address,
                    std::chrono::steady_clock::time_point* arrived) {
  sockaddr_in from{};
  iovec data{buffer.data(), buffer.size()};
  // Sized for the one SCM_TIMESTAMPNS message that StampArrivals asks for.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(socket, &message, 0);
  while (n < 0 && errno == EINTR);
  // On failure neither output is written.
  if (n < 0) return -1;
  *source_address = from.sin_addr.s_addr;
  if (arrived) {
    // The stamp is on the wall clock; the time since it carries over to the
    // steady clock.
    auto now = std::chrono::steady_clock::now();
    *arrived = now;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec stamp, wall;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      clock_gettime(CLOCK_REALTIME, &wall);
      // E.g. wall clock at 10.5 s and stamp at 10.2 s: waited is 300 ms, and arrived lies 300 ms
      // before now on the steady clock.
      auto waited = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) + std::chrono::nanoseconds(wall.tv_nsec - stamp.tv_nsec);
      // A difference of zero or less, as after the wall clock steps back, keeps the time of the
      // call.
      if (waited > std::chrono::nanoseconds::zero()) *arrived = now - waited;
    }
  }
  return static_cast<int>(n);
}

IoResult ReceiveTimed(int socket, std::span<uint8_t> buffer, uint32_t timeout_ms) {
  // A first try without waiting returns queued data with no poll.
  ssize_t n = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n < 0 && (WouldBlock() || errno == EINTR)) {
    int ready = PollOne(socket, POLLIN, static_cast<int>(timeout_ms));
    if (ready == 0) return {IoStatus::kTimeout, 0};
    if (ready < 0) return {IoStatus::kError, 0};
    // After poll reports ready, one more non-blocking recv reads; if it fails, the status comes
    // from its errno below.
    n = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  }
  // ECONNREFUSED is what a fast-open connection to a server no longer listening reports.
  if (n < 0) return {errno == ECONNREFUSED ? IoStatus::kRefused : IoStatus::kError, 0};
  // Zero bytes mean the peer closed only when the buffer had room; an empty buffer gives kData
  // with 0.
  if (n == 0 && !buffer.empty()) return {IoStatus::kClosed, 0};
  return {IoStatus::kData, static_cast<int>(n)};
}

IoResult SendTimed(int socket, std::span<const uint8_t> data, uint32_t timeout_ms) {
  // One deadline spans the whole loop, so each poll gets only the time left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t sent = 0;
  while (sent < data.size()) {
    // Partial sends advance sent and loop until everything is out.
    ssize_t n = send(socket, data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    // bytes reports what went out before the failure.
    int bytes = static_cast<int>(sent);
    if (errno == EPIPE || errno == ECONNRESET) return {IoStatus::kClosed, bytes};
    if (errno == ECONNREFUSED) return {IoStatus::kRefused, bytes};
    // A fast-open send whose bytes did not fit its opening waits for it.
    if (!WouldBlock() && errno != EINTR && errno != EINPROGRESS) return {IoStatus::kError, bytes};
    // Past the deadline, Remaining gives 0, so poll checks once and a still-blocked socket ends
    // with kTimeout.
    int ready = PollOne(socket, POLLOUT, Remaining(deadline));
    if (ready == 0) return {IoStatus::kTimeout, bytes};
    if (ready < 0) return {IoStatus::kError, bytes};
  }
  return {IoStatus::kData, static_cast<int>(sent)};
}

std::optional<SocketAddress> LocalAddress(int socket) {
  sockaddr_in sa{};
  socklen_t size = sizeof sa;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &size) != 0) return std::nullopt;
  // The port comes back in host order, the address in network order.
  return SocketAddress{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

void ShutdownConnection(int socket) {
  if (socket != kInvalidSocket) shutdown(socket, SHUT_RDWR);
}

void CloseSocket(int socket) {
  if (socket != kInvalidSocket) close(socket);
}

// The eventfd starts at 0 and does not block, so Wake's write never waits; a failed eventfd leaves
// wake_fd_ negative and ok() false.
SocketWaiter::SocketWaiter() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWaiter::~SocketWaiter() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool SocketWaiter::ok() const { return wake_fd_ >= 0; }

bool SocketWaiter::WaitReadable(std::span<const int> sockets, std::span<bool> readable) {
  if (!ok() || sockets.size() > kMaxWaitSockets || readable.size() != sockets.size()) return false;
  // The wake eventfd goes last, after the caller's sockets.
  pollfd set[kMaxWaitSockets + 1];
  for (size_t i = 0; i < sockets.size(); ++i) set[i] = {sockets[i], POLLIN, 0};
  const size_t wake = sockets.size();
  set[wake] = {wake_fd_, POLLIN, 0};
  int n;
  // A timeout of -1 waits without limit; only a ready socket, the wake eventfd or a poll error
  // ends it.
  do n = poll(set, wake + 1, -1);
  while (n < 0 && errno == EINTR);
  // Any event on the eventfd, even alongside ready sockets, gives false and leaves readable unset.
  if (n < 0 || set[wake].revents != 0) return false;
  // A socket in error or hung up counts as readable: its receive reports it.
  for (size_t i = 0; i < sockets.size(); ++i) readable[i] = set[i].revents != 0;
  return true;
}

void SocketWaiter::Wake() {
  // The counter is never read back, so every later wait ends at once too.
  uint64_t one = 1;
  // (void)! discards write's result; a failed write is ignored.
  if (ok()) (void)!write(wake_fd_, &one, sizeof one);
}

}  // namespace platform
