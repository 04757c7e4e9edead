// IPv4 sockets: UDP, multicast and TCP, with the timed waits the transport
// needs. Sockets are plain integers (they travel inside queue items as
// numbers); kInvalidSocket marks none. Addresses are IPv4 in network byte
// order as ipv4.h keeps them (0 = any), ports in host order. Every socket is
// closed on exec. No call throws or raises a signal: failures are results.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

constexpr int kInvalidSocket = -1;

struct SocketAddress {
  uint32_t address = 0;  // network byte order
  uint16_t port = 0;
};

// Why the last of OpenUdpSocket, OpenMulticastSocket and OpenTcpListener
// that failed on this thread failed, in the system's words ("Address
// already in use"); empty when none has.
std::string LastOpenError();

// A UDP socket bound to (address, port) with SO_REUSEADDR, so a port shared
// with other programs of the machine can be bound, and the system's receive
// time kept with each datagram (see ReceiveDatagram). kInvalidSocket when
// creating or binding fails.
int OpenUdpSocket(uint32_t address, uint16_t port);

// A UDP socket that receives the datagrams sent to (group, port): bound to the
// port on any address (Linux delivers a group's datagrams only to sockets
// bound so), with SO_REUSEADDR, receiving no other group than its own, and
// joined to the group on interface_address (0: the system's choice).
// kInvalidSocket when creating, binding or joining fails.
int OpenMulticastSocket(uint16_t port, uint32_t group, uint32_t interface_address);

// Prepares a socket for sending multicast: time to live ttl and, when
// interface_address is not 0, that interface as the outgoing one. False when
// either cannot be set (a ttl over 255 cannot).
bool SetMulticastSending(int socket, int ttl, uint32_t interface_address);

// Asks for room for `bytes` of datagrams waiting to be read in the socket;
// the system gives at most its limit (net.core.rmem_max). False when the
// request is refused.
bool SetReceiveRoom(int socket, int bytes);

// Has the system drop, before any thread is woken for them, the datagrams
// arriving at a UDP socket whose first two bytes, read as a little-endian
// number (as coding.h reads them), are one of `leading`; shorter datagrams
// are kept. At most 64 values. False when the system refuses the filter
// (every datagram then arrives as before).
bool DropDatagramsLeadingWith(int socket, std::span<const uint16_t> leading);

// A TCP socket bound to (address, port) with SO_REUSEADDR (a restarted server
// rebinds while old connections linger) and listening with the backlog.
// Where the system serves TCP Fast Open (net.ipv4.tcp_fastopen with bit 2),
// a client holding the listener's cookie may send its first bytes with its
// opening, and the connection is accepted with them already there.
// kInvalidSocket on any failure.
int OpenTcpListener(uint32_t address, uint16_t port, int backlog);

// Takes one connection from a listener, with the peer's address, waiting
// for one when none is waiting. kInvalidSocket when accepting fails.
int AcceptConnection(int listener, uint32_t* peer_address);

// A TCP connection to (address, port) from local_address (0: any) with an
// ephemeral port, established within timeout_ms. kInvalidSocket on failure
// or time-out. The socket does not block: ReceiveTimed and SendTimed wait.
// With fast_open, for a caller that sends first: when the system holds a
// TCP Fast Open cookie of the server, nothing waits here and the first send
// opens the connection carrying its bytes (a round trip less); a server no
// longer listening is then told by kRefused from that send or a receive.
// Without a cookie the connection opens as without fast_open, asking the
// server for one.
int ConnectTcp(uint32_t address, uint16_t port, uint32_t local_address, uint32_t timeout_ms,
               bool fast_open = false);

// Sends one datagram to (address, port). True when all of it was sent.
// source_address, when not 0, is the address of this machine that the
// datagram leaves from, for a socket bound to any address (a receiver that
// tells its peers by address sees the one the sender's connections use).
bool SendDatagram(int socket, std::span<const uint8_t> data, uint32_t address, uint16_t port,
                  uint32_t source_address = 0);

// Receives one datagram into buffer (a longer one is cut to its size), with
// its source address. Blocks until one arrives. The byte count, or -1.
// *arrived (when given) is when this machine took the datagram in, on the
// steady clock, however long it then waited in the socket: the system's
// receive time on the sockets of OpenUdpSocket and OpenMulticastSocket,
// the time of the call where the system gives none (it starts stamping a
// moment after the first socket on the machine asks for it).
int ReceiveDatagram(int socket, std::span<uint8_t> buffer, uint32_t* source_address,
                    std::chrono::steady_clock::time_point* arrived = nullptr);

enum class IoStatus {
  kData,     // bytes were transferred
  kClosed,   // the peer closed the connection
  kTimeout,  // nothing could be transferred within the time allowed
  kError,    // the socket reported an error
  kRefused,  // nothing listens at the peer's port (see ConnectTcp's fast_open)
};

struct IoResult {
  IoStatus status;
  int bytes;  // transferred, also before a time-out or an error
};

// One receive on a connection or datagram socket: what is there now, up to
// the buffer's size, or else what arrives within timeout_ms.
IoResult ReceiveTimed(int socket, std::span<uint8_t> buffer, uint32_t timeout_ms);

// Sends all of data on a connection, waiting at most timeout_ms in all for
// the peer to take it. kData only when every byte was sent.
IoResult SendTimed(int socket, std::span<const uint8_t> data, uint32_t timeout_ms);

// The local address and port a socket is bound to.
std::optional<SocketAddress> LocalAddress(int socket);

// Ends both directions of a connection but keeps the socket: the peer sees
// the end, and a receive waiting on it in another thread returns at once.
// Safe while another thread uses the socket.
void ShutdownConnection(int socket);

// Closes a socket; kInvalidSocket is ignored. A socket must not be closed
// while another thread may still use its number.
void CloseSocket(int socket);

// Lets one thread wait until any of several sockets is readable, and any
// other thread end that wait. Closing a socket does not end a wait on it, so
// a thread that must stop is woken with Wake() before its sockets close.
class SocketWaiter {
 public:
  SocketWaiter();
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // False when the waiter could not be set up; it then never waits.
  bool ok() const;

  // Blocks until at least one of sockets is readable and marks readable[i]
  // for each that is. False when woken or when waiting fails.
  // Requires readable.size() == sockets.size() and at most 8 sockets.
  bool WaitReadable(std::span<const int> sockets, std::span<bool> readable);

  // Ends the current wait and every later one. Safe from any thread.
  void Wake();

 private:
  int wake_fd_;
};

}  // namespace platform
