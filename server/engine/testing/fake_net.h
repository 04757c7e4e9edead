// Test support: a network that records what the server sends. Connections
// are scripted: each reads from its preloaded input and keeps what the server
// writes; a silent one holds its reader until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/ipv4.h"
#include "server/engine/server_net.h"

class FakeNet : public IServerNet {
 public:
  struct Connection {
    std::vector<uint8_t> input;
    size_t read = 0;
    std::vector<uint8_t> output;
    bool closed = false;
    bool silent = false;
  };
  struct Sent {
    std::string to;  // "group" or the client's dotted address
    Datagram datagram;
  };

  int Connect(std::vector<uint8_t> input) {
    std::lock_guard lock(mu_);
    int socket = next_socket_++;
    connections_[socket].input = std::move(input);
    return socket;
  }
  // A connection whose reads wait, reading nothing, until ReleaseSilent: a
  // peer that holds its connection and says nothing.
  int ConnectSilent() {
    std::lock_guard lock(mu_);
    int socket = next_socket_++;
    connections_[socket].silent = true;
    return socket;
  }
  void ReleaseSilent() {
    std::lock_guard lock(mu_);
    released_ = true;
    released_cv_.notify_all();
  }
  // Reads now waiting on silent connections.
  int silent_reads() {
    std::lock_guard lock(mu_);
    return silent_reads_;
  }
  Connection connection(int socket) {
    std::lock_guard lock(mu_);
    return connections_[socket];
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Forgets every connection and send, so a long run holds only its last.
  void Clear() {
    std::lock_guard lock(mu_);
    connections_.clear();
    sent_.clear();
  }
  // Records a pause among the sends, as "pause".
  void Pause() {
    std::lock_guard lock(mu_);
    sent_.push_back({"pause", Datagram()});
  }

  int ReadFromConnect(int socket, std::span<uint8_t> buffer) override {
    std::unique_lock lock(mu_);
    Connection& c = connections_[socket];
    if (c.silent) {
      ++silent_reads_;
      released_cv_.wait(lock, [this] { return released_; });
      --silent_reads_;
      return 0;
    }
    size_t n = CopyUnread(c, buffer);
    c.read += n;
    return static_cast<int>(n);
  }
  int PeekConnection(int socket, std::span<uint8_t> buffer) override {
    std::lock_guard lock(mu_);
    Connection& c = connections_[socket];
    return c.silent ? 0 : static_cast<int>(CopyUnread(c, buffer.first(std::min(buffer.size(), kReadAhead))));
  }
  int WriteToConnect(int socket, std::span<const uint8_t> data) override {
    std::lock_guard lock(mu_);
    Connection& c = connections_[socket];
    c.output.insert(c.output.end(), data.begin(), data.end());
    return static_cast<int>(data.size());
  }
  void CloseConnection(int socket) override {
    std::lock_guard lock(mu_);
    connections_[socket].closed = true;
    closed_cv_.notify_all();
  }
  // Waits until the server has closed the connection (a post's answer
  // waits for the note journal's sync); false after 10 s.
  bool WaitClosed(int socket) {
    std::unique_lock lock(mu_);
    return closed_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return connections_[socket].closed; });
  }
  bool SendToClient(const Datagram& datagram, uint32_t address) override {
    std::lock_guard lock(mu_);
    sent_.push_back({platform::FormatIPv4(address), datagram});
    return true;
  }
  bool SendToGroup(const Datagram& datagram) override {
    std::lock_guard lock(mu_);
    sent_.push_back({"group", datagram});
    return true;
  }

 private:
  // Copies what the connection has not yet read into the front of buffer.
  static size_t CopyUnread(const Connection& c, std::span<uint8_t> buffer) {
    size_t n = std::min(buffer.size(), c.input.size() - c.read);
    std::copy_n(c.input.begin() + static_cast<long>(c.read), n, buffer.begin());
    return n;
  }

  std::mutex mu_;
  std::condition_variable released_cv_;
  std::condition_variable closed_cv_;
  bool released_ = false;
  int silent_reads_ = 0;
  int next_socket_ = 100;
  std::map<int, Connection> connections_;
  std::vector<Sent> sent_;
};
