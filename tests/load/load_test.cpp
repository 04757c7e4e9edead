// Quillet Service under the load of 500 logged-in clients. This test process
// stands for all of them on its own machine of the LAN: each client has an
// address of its own and its own socket on the client port, answers the
// service's probes and pings as Quillcore does, and posts notes to users and
// groups at a steady rate while the service's clock has moved on past the
// time after which quiet clients are pinged. The service must accept every post, deliver each
// note exactly once to every logged-in addressee (its pacing included),
// archive every note, keep every answering client logged in and hold its
// memory flat. The figures it prints are the load's, not a pass mark.
#include <gtest/gtest.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/ping_answer.h"
#include "platform/coding.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/com/note_server_interface.h"
#include "shared/crypto/password_cipher.h"
#include "shared/records/archive_summary.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"
#include "tests/support/client_machine.h"
#include "tests/support/service_clock.h"
#include "tests/support/test_lan.h"
#include "tests/support/wire_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::ComPtr;
using quillet::testing::TestLan;
using platform::testing::WaitFor;
using quillet::testing::WireAnswer;
using quillet::testing::WireRequest;

constexpr int kClients = 500;      // the Administrator and 499 users: all the server holds
constexpr int kUnicastEvery = 25;  // every 25th client's machine takes no multicast
constexpr int kGroups = 10;
constexpr int kPosts = 300;  // one every 200 ms: a minute of posting
constexpr auto kPostInterval = std::chrono::milliseconds(200);
constexpr uint16_t kServerUdpPort = 51873, kClientPort = 50398, kMulticastPort = 50587;
const uint32_t kServer = platform::InetAddr("10.77.0.2");
const uint32_t kGroupAddress = platform::InetAddr("225.45.235.34");
const std::string kTextPrefix = "load note ";

struct Client {
  std::string user, machine;
  uint32_t address = 0;
  bool multicast = true;
  int group = 0;  // the one group it subscribes to
  int udp = platform::kInvalidSocket;
  uint32_t session = 0;  // of its login
};

std::string GroupName(int group) { return "group" + std::to_string(group); }

size_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// The UDP counters of the network a process runs in ("InDatagrams 1296
// NoPorts 0 ..."): what one side sent and the other took, and why any was
// dropped.
std::string UdpCounters(const std::string& process = "self") {
  std::ifstream snmp("/proc/" + process + "/net/snmp");
  std::string names, values, line;
  while (std::getline(snmp, line))
    if (line.rfind("Udp:", 0) == 0) (names.empty() ? names : values) = line;
  std::istringstream n(names), v(values);
  std::string counters;
  for (std::string name, value; n >> name && v >> value;)
    if (name != "Udp:") counters += (counters.empty() ? "" : " ") + name + " " + value;
  return counters;
}

// Everything the crowd receives, and the answers it owes the service.
class Crowd {
 public:
  explicit Crowd(std::vector<Client>& clients) : clients_(clients), received_(kPosts, std::vector<uint8_t>(kClients)) {
    for (size_t i = 0; i < clients_.size(); ++i) by_address_[clients_[i].address] = static_cast<int>(i);
  }
  ~Crowd() { Stop(); }

  bool Start() {
    multicast_ = platform::OpenMulticastSocket(kMulticastPort, kGroupAddress, 0);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (multicast_ == platform::kInvalidSocket || epoll_ < 0) return false;
    Watch(multicast_, -1);
    for (size_t i = 0; i < clients_.size(); ++i) {
      clients_[i].udp = platform::OpenUdpSocket(clients_[i].address, kClientPort);
      if (clients_[i].udp == platform::kInvalidSocket) return false;
      Watch(clients_[i].udp, static_cast<int>(i));
    }
    receiver_ = std::thread([this] { Receive(); });
    answerer_ = std::thread([this] { Answer(); });
    return true;
  }
  void Stop() {
    if (stop_.exchange(true)) return;
    answers_cv_.notify_all();
    if (receiver_.joinable()) receiver_.join();
    if (answerer_.joinable()) answerer_.join();
    for (Client& c : clients_) platform::CloseSocket(c.udp);
    platform::CloseSocket(multicast_);
    close(epoll_);
  }

  // Deliveries so far: [post][client].
  std::vector<std::vector<uint8_t>> Received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  int pings_answered() const { return pings_answered_; }
  // From now on, who answers a ping is noted.
  void NoteAnswersFromNow() { noting_ = true; }
  std::set<int> Answered() {
    std::lock_guard lock(answers_mu_);
    return answered_;
  }
  int unexpected() const { return unexpected_; }
  std::vector<double> LatenciesMs() {
    std::lock_guard lock(mu_);
    return latencies_ms_;
  }
  void Sent(int post) {
    std::lock_guard lock(mu_);
    sent_at_[post] = Clock::now();
  }

 private:
  void Watch(int socket, int client) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<uint64_t>(static_cast<uint32_t>(client)) | (static_cast<uint64_t>(socket) << 32);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event);
  }

  void Receive() {
    epoll_event events[64];
    uint8_t buf[Datagram::kSize];
    while (!stop_) {
      int n = epoll_wait(epoll_, events, 64, 100);
      for (int e = 0; e < n; ++e) {
        int client = static_cast<int32_t>(events[e].data.u64 & 0xFFFFFFFF);
        int socket = static_cast<int>(events[e].data.u64 >> 32);
        platform::IoResult r = platform::ReceiveTimed(socket, buf, 0);
        if (r.status != platform::IoStatus::kData) continue;
        Handle(client, ReceivedDatagram(std::span<const uint8_t>(buf, static_cast<size_t>(r.bytes))));
      }
    }
  }

  // As Quillcore does on each machine: notes are taken, pings answered
  // after a random delay within the window, probes for the machine's own
  // address acknowledged.
  void Handle(int client, const Datagram& datagram) {
    std::vector<int> machines;
    if (client >= 0) {
      machines.push_back(client);
    } else {
      for (size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i].multicast) machines.push_back(static_cast<int>(i));
    }
    switch (datagram.id()) {
      case kMsgNote: {
        NoteDatagram note = ReceivedDatagram<NoteDatagram>(datagram.bytes());
        if (note.text().rfind(kTextPrefix, 0) != 0) return ++unexpected_, void();
        int post = std::stoi(note.text().substr(kTextPrefix.size()));
        std::lock_guard lock(mu_);
        if (post < 0 || post >= kPosts) return ++unexpected_, void();
        for (int i : machines) {
          const std::string& group = note.group();
          if (group.empty() || group == GroupName(clients_[i].group)) ++received_[post][i];
        }
        if (sent_at_.count(post) && !timed_.count(post)) {
          timed_.insert(post);
          latencies_ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_at_[post]).count());
        }
        break;
      }
      case kMsgPing: {
        thread_local std::mt19937 random{7};
        uint32_t window = ReceivedDatagram<PingDatagram>(datagram.bytes()).window_ms();
        std::lock_guard lock(answers_mu_);
        for (int i : machines) {
          uint32_t delay = PingDelay(window, std::uniform_int_distribution<uint32_t>(0, 32767)(random));
          answers_.push({Clock::now() + std::chrono::milliseconds(delay), i, noting_});
        }
        answers_cv_.notify_all();
        break;
      }
      case kMsgMulticastProbe: {
        auto it = by_address_.find(ReceivedDatagram<ProbeDatagram>(datagram.bytes()).address());
        if (client >= 0 || it == by_address_.end() || !clients_[it->second].multicast) break;
        MulticastAckDatagram ack;
        ack.set_machine(clients_[it->second].machine);
        ack.set_user(clients_[it->second].user);
        platform::SendDatagram(clients_[it->second].udp, ack.bytes(), kServer, kServerUdpPort);
        break;
      }
      case kMsgSubscriptionsChanged:
      case kMsgServerInfo:
        break;
      default:
        ++unexpected_;  // a session cleared, or anything else, is not part of this load
    }
  }

  void Answer() {
    std::unique_lock lock(answers_mu_);
    while (!stop_) {
      if (answers_.empty()) {
        answers_cv_.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
      PendingAnswer next = answers_.top();
      if (next.when > Clock::now()) {
        answers_cv_.wait_until(lock, std::min(next.when, Clock::now() + std::chrono::milliseconds(100)));
        continue;
      }
      answers_.pop();
      const Client& c = clients_[next.client];
      UserDatagram alive(kMsgAlive);
      alive.set_user(c.user);
      alive.set_machine(c.machine);
      alive.set_version("1.0");
      platform::SendDatagram(c.udp, alive.bytes(), kServer, kServerUdpPort);
      ++pings_answered_;
      if (next.noted) answered_.insert(next.client);
    }
  }

  struct PendingAnswer {
    Clock::time_point when;
    int client;
    bool noted;
    bool operator<(const PendingAnswer& other) const { return when > other.when; }
  };

  std::vector<Client>& clients_;
  std::map<uint32_t, int> by_address_;
  int multicast_ = platform::kInvalidSocket, epoll_ = -1;
  std::atomic<bool> stop_{false};
  std::thread receiver_, answerer_;
  std::mutex mu_;
  std::vector<std::vector<uint8_t>> received_;
  std::map<int, Clock::time_point> sent_at_;
  std::set<int> timed_;
  std::vector<double> latencies_ms_;
  std::atomic<int> unexpected_{0}, pings_answered_{0};
  std::atomic<bool> noting_{false};
  std::mutex answers_mu_;
  std::condition_variable answers_cv_;
  std::priority_queue<PendingAnswer> answers_;
  std::set<int> answered_;
};

ClientMachine MachineOf(const Client& c) { return quillet::testing::TestClientMachine(c.user, c.machine, c.address); }

// What one post addresses, and who must receive it.
struct Post {
  int sender = 0;
  std::vector<AddressEntry> to;
  std::set<int> recipients;
};

Post MakePost(int k, const std::vector<Client>& clients, std::mt19937& random) {
  Post post;
  auto pick = [&] { return std::uniform_int_distribution<int>(0, kClients - 1)(random); };
  post.sender = pick();
  auto to_user = [&](int i) {
    AddressEntry e;
    e.set_type(kAddressUser);
    e.set_name(clients[i].user);
    e.set_machine(clients[i].machine);
    post.to.push_back(e);
    post.recipients.insert(i);
  };
  if (k % 100 == 50) {  // to everybody
    for (int i = 0; i < kClients; ++i) post.recipients.insert(i);
  } else if (k % 25 == 0) {  // eight users: the service pauses after six sends
    while (post.recipients.size() < 8) {
      int i = pick();
      if (!post.recipients.count(i)) to_user(i);
    }
  } else if (k % 2 == 1) {
    int group = (k / 2) % kGroups;
    AddressEntry e;
    e.set_type(kAddressGroup);
    e.set_name(GroupName(group));
    post.to.push_back(e);
    for (int i = 0; i < kClients; ++i)
      if (clients[i].group == group) post.recipients.insert(i);
  } else {
    int users = 1 + k % 3;
    while (static_cast<int>(post.recipients.size()) < users) {
      int i = pick();
      if (!post.recipients.count(i)) to_user(i);
    }
  }
  return post;
}

std::vector<uint8_t> PostRequest(int k, const Post& post, const std::vector<Client>& clients) {
  RequestBlock block = RequestBlock::New();
  block.set_id_user(clients[post.sender].user);
  block.set_id_machine(clients[post.sender].machine);
  block.set_identified(1);
  block.set_session(clients[post.sender].session);
  block.set_code(kReqPostNote);
  NoteDatagram note;
  note.set_user(clients[post.sender].user);
  note.set_machine(clients[post.sender].machine);
  note.set_text(kTextPrefix + std::to_string(k));
  // The block, the note, the address count and entry size, the entries.
  std::vector<uint8_t> request(RequestBlock::kSize + NoteDatagram::kSize + 8 + post.to.size() * AddressEntry::kSize);
  auto at = std::copy(block.bytes().begin(), block.bytes().end(), request.begin());
  at = std::copy(note.bytes().begin(), note.bytes().end(), at);
  const size_t counts = static_cast<size_t>(at - request.begin());
  platform::PutFixed32(request, counts, static_cast<uint32_t>(post.to.size()));
  platform::PutFixed32(request, counts + 4, AddressEntry::kSize);
  at += 8;
  for (const AddressEntry& e : post.to) at = std::copy(e.bytes().begin(), e.bytes().end(), at);
  return request;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

TEST(LoadTest, FiveHundredClientsPostingForAMinute) {
  ASSERT_TRUE(platform::testing::InPrivateNetwork());
  RegisterNoteServerMarshaler();
  platform::testing::ScopedMachine machine("crowd", "crowd");
  TestLan lan("crowd", {{"quillserver", "SYSTEM"}});
  ASSERT_EQ(lan.error(), "");

  std::vector<Client> clients(kClients);
  std::vector<std::string> addresses;
  for (int i = 0; i < kClients; ++i) {
    Client& c = clients[i];
    std::string address = "10.77." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    c.user = i == 0 ? "Administrator" : "u" + std::to_string(i);
    c.machine = i == 0 ? "quillserver" : "pc" + std::to_string(i);
    c.address = platform::InetAddr(address);
    c.multicast = i % kUnicastEvery != 1;
    c.group = i % kGroups;
    addresses.push_back(address);
  }
  ASSERT_TRUE(lan.AddAddresses("crowd", addresses)) << lan.error();
  quillet::testing::ServiceClock clock(machine.root());
  ASSERT_TRUE(clock.StartService(lan, "quillserver"));
  const pid_t service = lan.Service()->pid();

  Crowd crowd(clients);
  ASSERT_TRUE(crowd.Start());

  // Each client logs in over a connection from its own address, as
  // Quillcore does: the service takes a login's address from its caller.
  auto server_from = [](uint32_t address) {
    ComPtr<INoteServer> server;
    platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), "quillserver", INoteServer::kIid,
                                 reinterpret_cast<void**>(server.Receive()), address);
    return server;
  };
  ComPtr<INoteServer> server = server_from(clients[0].address);
  ASSERT_TRUE(server);
  ClientMachine admin = MachineOf(clients[0]);
  admin.set_szPassword(EncryptPassword("Vesta"));
  ClientConfig config;
  uint32_t code = 0, session = 0;
  ASSERT_EQ(server->Login(&admin, 1, &config, &code, &session), platform::S_OK) << code;
  clients[0].session = session;
  for (int g = 0; g < kGroups; ++g) {
    TeamquillName group;
    group.set_szNoteGroupName(GroupName(g));
    ASSERT_EQ(server->AddGroup(&admin, session, &group, &code), platform::S_OK) << code;
  }

  Clock::time_point login_start = Clock::now();
  for (Client& c : clients) {
    ClientMachine m = MachineOf(c);
    if (&c != &clients[0]) {
      ComPtr<INoteServer> own = server_from(c.address);
      ASSERT_TRUE(own) << c.user;
      ASSERT_EQ(own->Login(&m, 0, &config, &code, &c.session), platform::S_OK) << c.user << " " << code;
    }
    TeamquillName group;
    group.set_szNoteGroupName(GroupName(c.group));
    ASSERT_EQ(server->UserGroupSubscribe(&m, &group, session, &code), platform::S_OK) << c.user << " " << code;
  }
  double login_seconds = std::chrono::duration<double>(Clock::now() - login_start).count();

  // The service knows which machines take multicast once their probes are
  // acknowledged.
  RequestBlock users = RequestBlock::New();
  users.set_id_user("Administrator");
  users.set_id_machine("quillserver");
  users.set_identified(1);
  users.set_session(session);
  users.set_code(kReqAllUsers);
  auto listed = [&](std::string* problem) {
    WireAnswer answer = WireRequest(kServer, users.bytes(), clients[0].address);
    if (answer.status != kStatusOk) return *problem = "no user list", false;
    std::map<std::string, UserEntry> by_user;
    for (const UserEntry& u : platform::ReadRecords<UserEntry>(answer.entries)) by_user[u.user()] = u;
    for (const Client& c : clients) {
      auto it = by_user.find(c.user);
      if (it == by_user.end() || !it->second.logged_in() || (it->second.multicast() != 0) != c.multicast)
        return *problem = c.user + (it == by_user.end() ? " not listed"
                                    : " listed with logged in " + std::to_string(it->second.logged_in()) +
                                          ", multicast " + std::to_string(it->second.multicast())) +
                          ", expected logged in with multicast " + std::to_string(c.multicast),
               false;
    }
    return true;
  };
  std::string problem;
  ASSERT_TRUE(WaitFor([&] { return listed(&problem); }, std::chrono::seconds(30)))
      << problem << "\nUDP here: " << UdpCounters() << "\nUDP at the service: " << UdpCounters(std::to_string(service));

  // The service's clock moves past the idle time of 500 clients (35
  // minutes): its pinger pings the clients without multicast one by one
  // and the others by one multicast ping, all while they post.
  crowd.NoteAnswersFromNow();
  clock.Move("+2160");

  std::mt19937 random(2026);
  std::vector<Post> posts;
  size_t resident_before = ResidentKiB(service), resident_middle = 0;
  int busy = 0, failed = 0;
  Clock::time_point posting_start = Clock::now();
  for (int k = 0; k < kPosts; ++k) {
    std::this_thread::sleep_until(posting_start + k * kPostInterval);
    posts.push_back(MakePost(k, clients, random));
    std::vector<uint8_t> request = PostRequest(k, posts.back(), clients);
    crowd.Sent(k);
    uint32_t status;
    // A busy service is asked again a second later, as a user would.
    while ((status = WireRequest(kServer, request, clients[posts.back().sender].address).status) == kStatusTooBusy) {
      ++busy;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (status != kStatusOk) ++failed;
    if (k == kPosts / 3) resident_middle = ResidentKiB(service);
  }
  double posting_seconds = std::chrono::duration<double>(Clock::now() - posting_start).count();
  EXPECT_EQ(failed, 0);

  auto missing = [&](std::string* problem) {
    std::vector<std::vector<uint8_t>> received = crowd.Received();
    for (int k = 0; k < kPosts; ++k)
      for (int i = 0; i < kClients; ++i)
        if (received[k][i] != (posts[k].recipients.count(i) ? 1 : 0))
          return *problem = "post " + std::to_string(k) + " reached " + clients[i].user + " " +
                            std::to_string(received[k][i]) + " times",
                 true;
    return false;
  };
  EXPECT_TRUE(WaitFor([&] { return !missing(&problem); }, std::chrono::seconds(30))) << problem;
  size_t resident_after = ResidentKiB(service);

  RequestBlock archive = users;
  archive.set_code(kReqNoteArchive);
  WireAnswer archive_list = WireRequest(kServer, archive.bytes(), clients[0].address);
  ASSERT_EQ(archive_list.status, kStatusOk);
  std::map<std::string, int> archived;
  for (const ArchiveSummary& summary : platform::ReadRecords<ArchiveSummary>(archive_list.entries)) {
    // A summary shows the text's terminating zero as a blank.
    std::string text = summary.text();
    ++archived[text.substr(0, text.find_last_not_of(' ') + 1)];
  }
  EXPECT_EQ(archived.size(), static_cast<size_t>(kPosts));
  for (int k = 0; k < kPosts; ++k) EXPECT_EQ(archived[kTextPrefix + std::to_string(k)], 1) << k;

  // Every machine with multicast answers the multicast ping; of the others,
  // 15 are pinged in one round of the pinger.
  auto answered = [&](std::string* problem) {
    std::set<int> noted = crowd.Answered();
    int unicast = 0;
    for (int i = 0; i < kClients; ++i) {
      if (clients[i].multicast && !noted.count(i)) return *problem = clients[i].user + " answered no ping", false;
      unicast += !clients[i].multicast && noted.count(i);
    }
    *problem = std::to_string(unicast) + " clients without multicast answered a ping";
    return unicast >= 15;
  };
  EXPECT_TRUE(WaitFor([&] { return answered(&problem); }, std::chrono::seconds(60))) << problem;
  EXPECT_TRUE(listed(&problem)) << problem;
  EXPECT_EQ(crowd.unexpected(), 0);
  // Memory is flat: what a third of the posts left is about what all of
  // them leave. The database lives in memory, so the archive's growth and
  // the allocator's swings (about 2 MiB here) are allowed; a copy of a
  // post's address room kept per post (94 KB) is not. In the sanitizer
  // build, whose allocator holds freed memory back, the service checks for
  // leaks as it stops instead.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(resident_after, resident_middle + 4096) << "KiB";
#endif
  crowd.Stop();
  EXPECT_EQ(lan.StopService(), 0);

  std::vector<double> latencies = crowd.LatenciesMs();
  std::printf(
      "load: %d clients (%d without multicast) logged in and subscribed in %.1f s\n"
      "load: %d posts in %.1f s (%d refused as busy and sent again), %d ping answers\n"
      "load: post to first delivery median %.2f ms, p99 %.2f ms\n"
      "load: service resident %zu KiB before posting, %zu after a third, %zu at the end\n",
      kClients, kClients / kUnicastEvery, login_seconds, kPosts, posting_seconds, busy, crowd.pings_answered(),
      Percentile(latencies, 0.5), Percentile(latencies, 0.99), resident_before, resident_middle, resident_after);
}

}  // namespace
