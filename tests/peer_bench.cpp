// Quillet beside its peer, Zephyr (Debian's zephyr-server and
// zephyr-clients), on one bed of two hosts: this process's network is the
// client's host "alice" (10.78.0.2), a second network joined to it by a veth
// pair is the server's host "quillserver" (10.78.0.1); each host has its own
// host name, the one hosts file naming both, so no look-up leaves the bed,
// and the network settings of the server's package.
// In one run:
// - the bare UDP round trip between the two hosts;
// - what a wake of a thread on another, idle processor costs on this machine;
// - Zephyr as its users run it: zephyrd on the server's host, zhm and a
//   subscriber (zwgc) on the client's; each note sent by a zwrite of its own,
//   timed from zwrite's notice reaching the loopback on its way to zhm (its
//   kernel time stamp) to zwgc writing it out;
// - Quillet: the service on the server's host, Quillcore in this process
//   logged in on the client's, timed from BroadcastNote's call to the note's
//   arrival in the cache.
// In both systems the note goes to the server's host and comes back over the
// wire. Each for a note to a user and one to a group (a Zephyr class).
//   build/bench/peer_bench [SAMPLES] [quillet]  (as root; "quillet": Quillet's
//                                                figures alone, for profiling)
// Prints one line per figure: NAME: min median p99 (µs).
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_machine.h"
#include "tests/support/note_timing.h"

namespace {

using platform::testing::ChildProcess;
using quillet::testing::Figures;
using quillet::testing::NoteTimer;
using quillet::testing::Summarise;

constexpr char kServerAddress[] = "10.78.0.1";
constexpr char kClientAddress[] = "10.78.0.2";

double RealtimeUs(const timespec& t) { return t.tv_sec * 1e6 + t.tv_nsec / 1e3; }
double NowUs() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return RealtimeUs(t);
}

bool Sh(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

// This process's own network, host name and mount table (the hosts file
// and Zephyr's server list bound over the system's), then the server's host
// as a child holding a network and host name of its own, and the veth pair
// between them. Needs root.
class Bed {
 public:
  bool Make(const std::string& dir) {
    std::ofstream(dir + "/hosts") << "127.0.0.1 localhost\n"
                                  << kServerAddress << " quillserver\n"
                                  << kClientAddress << " alice\n";
    std::ofstream(dir + "/server.list") << "quillserver\n";
    if (unshare(CLONE_NEWNET | CLONE_NEWUTS | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || sethostname("alice", 5) != 0 ||
        mount((dir + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      std::perror("the client's host");
      return false;
    }
    zephyr_ = std::filesystem::exists("/etc/zephyr/server.list") &&
              mount((dir + "/server.list").c_str(), "/etc/zephyr/server.list", nullptr, MS_BIND, nullptr) == 0;
    int ready[2];
    if (pipe(ready) != 0) return false;
    holder_ = fork();
    if (holder_ == 0) {
      close(ready[0]);
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0 ||
          sethostname("quillserver", 11) != 0)
        _exit(1);
      (void)!write(ready[1], "x", 1);
      close(ready[1]);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte;
    bool up = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    const std::string server = "nsenter --net=" + NetNamespace() + " ";
    // Both hosts with the network settings the server's package installs.
    const std::string settings = std::string("sysctl -q -p ") + QUILLET_SERVER_SYSCTL;
    return up && Sh(settings) && Sh(server + settings) &&
           Sh("ip link add qpc type veth peer name qps netns " + std::to_string(holder_)) &&
           Sh("ip link set lo up && ip addr add " + std::string(kClientAddress) +
              "/24 dev qpc && ip link set qpc up multicast on && ip route add 224.0.0.0/4 dev qpc") &&
           Sh(server + "ip link set lo up && " + server + "ip addr add " + kServerAddress + "/24 dev qps && " +
              server + "ip link set qps up multicast on && " + server + "ip route add 224.0.0.0/4 dev qps");
  }
  ~Bed() {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
  }

  bool zephyr() const { return zephyr_; }
  std::string NetNamespace() const { return "/proc/" + std::to_string(holder_) + "/ns/net"; }
  // A program on the server's host: its network and its host name.
  std::unique_ptr<ChildProcess> StartOnServer(const std::string& program, const std::vector<std::string>& args,
                                              const std::vector<std::string>& env, const std::string& out_dir) {
    std::vector<std::string> all = {"--net=" + NetNamespace(), "--uts=/proc/" + std::to_string(holder_) + "/ns/uts",
                                    program};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>("/usr/bin/nsenter", all, env, out_dir);
  }

 private:
  pid_t holder_ = -1;
  bool zephyr_ = false;
};

// The echo runs on the server's host: a thread in its network.
std::vector<double> TimeUdpRoundTrips(const Bed& bed, int samples) {
  const uint32_t server = platform::InetAddr(kServerAddress), client = platform::InetAddr(kClientAddress);
  std::atomic<bool> stop{false}, ready{false};
  std::thread echo([&] {
    int net = open(bed.NetNamespace().c_str(), O_RDONLY | O_CLOEXEC);
    if (net < 0 || setns(net, CLONE_NEWNET) != 0) return;
    close(net);
    int b = platform::OpenUdpSocket(server, 40102);
    ready = true;
    uint8_t buf[660];
    while (!stop)
      if (platform::ReceiveTimed(b, buf, 100).status == platform::IoStatus::kData)
        platform::SendDatagram(b, buf, client, 40101);
    platform::CloseSocket(b);
  });
  platform::testing::WaitFor([&] { return ready.load(); }, std::chrono::seconds(5));
  int a = platform::OpenUdpSocket(client, 40101);
  std::vector<double> us;
  uint8_t buf[660] = {};
  for (int i = 0; i < samples && ready; ++i) {
    double sent = NowUs();
    platform::SendDatagram(a, buf, server, 40102);
    if (platform::ReceiveTimed(a, buf, 1000).status == platform::IoStatus::kData) us.push_back(NowUs() - sent);
  }
  stop = true;
  echo.join();
  platform::CloseSocket(a);
  return us;
}

// What this machine charges for a wake on another processor that has been
// idle for a millisecond, as the bed's processors are between samples: a
// thread kept on the second processor sleeps in a pipe read, one kept on the
// first writes to it; timed from the write to the read's return. A note's way
// has two wakes (the service's, the receiving client's), each of which the
// kernel may place on the idle processor. Empty on one processor.
std::vector<double> TimeIdleProcessorWakes(int samples) {
  if (std::thread::hardware_concurrency() < 2) return {};
  auto keep_on = [](int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  };
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<double> us;
  std::atomic<double> written{0};
  std::thread sleeper([&] {
    if (!keep_on(1)) return;
    char c;
    while (read(fds[0], &c, 1) == 1 && c == 'w') us.push_back(NowUs() - written.load());
  });
  std::thread waker([&] {
    bool kept = keep_on(0);
    for (int i = 0; kept && i < samples; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      written = NowUs();
      if (write(fds[1], "w", 1) != 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)!write(fds[1], "q", 1);
  });
  waker.join();
  sleeper.join();
  close(fds[0]);
  close(fds[1]);
  return us;
}

// Times of the first sighting of each marker "zpeer<N>." in a stream of
// text or packets.
class Sightings {
 public:
  void Scan(const char* data, size_t size, double at) {
    std::string_view text(data, size);
    for (size_t p = text.find("zpeer"); p != std::string_view::npos; p = text.find("zpeer", p + 5)) {
      size_t end = text.find('.', p);
      if (end == std::string_view::npos) break;
      std::lock_guard lock(mu_);
      seen_.try_emplace(std::string(text.substr(p, end - p)), at);
    }
  }
  std::optional<double> Take(const std::string& marker) {
    std::lock_guard lock(mu_);
    auto it = seen_.find(marker);
    if (it == seen_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::string, double> seen_;
};

// Zephyr on the bed; the sends are sighted on the loopback by a packet
// socket, the deliveries in zwgc's output.
class Zephyr {
 public:
  Zephyr(Bed& bed, const std::string& dir) : bed_(bed), dir_(dir) {}
  ~Zephyr() {
    stop_ = true;
    if (zwgc_ > 0) {
      kill(zwgc_, SIGKILL);
      waitpid(zwgc_, nullptr, 0);
    }
    for (std::thread* t : {&sniffer_, &reader_})
      if (t->joinable()) t->join();
    if (zwgc_out_ >= 0) close(zwgc_out_);
    if (sniff_ >= 0) close(sniff_);
  }

  bool Start() {
    const std::string home = dir_ + "/zhome";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.zephyr.subs") << "staff,*,*\n";
    std::ofstream(home + "/desc") << "print $message \"\\n\"\nput\n";
    env_ = {"HOME=" + home, "WGFILE=" + home + "/wg"};
    server_ = bed_.StartOnServer("/usr/sbin/zephyrd", {"-n"}, {}, dir_);
    zhm_ = std::make_unique<ChildProcess>("/usr/sbin/zhm", std::vector<std::string>{"-n", "quillserver"},
                                          std::vector<std::string>{}, dir_);
    if (!OpenSniffer()) return false;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {"/usr/bin/zwgc", "-nofork", "-ttymode", "-f", home + "/desc"};
    zwgc_ = Spawn(args, out[1]);
    close(out[1]);
    zwgc_out_ = out[0];
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = read(zwgc_out_, buf, sizeof buf)) > 0) {
        double at = NowUs();
        running_ = running_ || std::string_view(buf, n).find("now running") != std::string_view::npos;
        delivered_.Scan(buf, n, at);
      }
    });
    sniffer_ = std::thread([this] { Sniff(); });
    if (!platform::testing::WaitFor([&] { return running_.load(); }, std::chrono::seconds(10))) {
      std::fprintf(stderr, "zwgc did not start: %s%s\n", zhm_->Stderr().c_str(), server_->Stderr().c_str());
      return false;
    }
    return true;
  }

  // to_group: the class "staff" instead of this user's personal messages.
  std::vector<double> Time(bool to_group, int samples) {
    const passwd* pw = getpwuid(getuid());
    const std::string me = pw ? pw->pw_name : "root";
    std::vector<double> us;
    for (int i = 0; i < samples; ++i) {
      const std::string marker = "zpeer" + std::to_string(++count_);
      std::vector<std::string> args = {"/usr/bin/zwrite", "-n", "-d", "-q"};
      if (to_group) args.insert(args.end(), {"-c", "staff", "-i", "bench"});
      else args.push_back(me);
      args.insert(args.end(), {"-m", marker + ". latency"});
      pid_t zwrite = Spawn(args, -1);
      int status = 0;
      waitpid(zwrite, &status, 0);
      std::optional<double> sent, got;
      platform::testing::WaitFor([&] { return (got = delivered_.Take(marker)).has_value(); }, std::chrono::seconds(2));
      sent = sent_.Take(marker);
      if (sent && got) us.push_back(*got - *sent);
      else if (failures_++ < 3)
        std::fprintf(stderr, "zephyr note %s: zwrite status %d, %s, %s\n", marker.c_str(), status,
                     sent ? "sent" : "not seen sent", got ? "delivered" : "not delivered");
    }
    return us;
  }

 private:
  pid_t Spawn(const std::vector<std::string>& args, int out) {
    std::vector<std::string> environment = env_;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("HOME=") && !std::string_view(*e).starts_with("WGFILE="))
        environment.push_back(*e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(null, 0);
      dup2(out >= 0 ? out : null, 1);
      dup2(null, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(null);
    return pid;
  }

  bool OpenSniffer() {
    sniff_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    int on = 1, buffer = 4 << 20;  // every datagram on the loopback passes by, twice
    timeval wait{0, 100000};
    if (sniff_ < 0 || bind(sniff_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        setsockopt(sniff_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 ||
        setsockopt(sniff_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
        setsockopt(sniff_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
      std::perror("packet socket on the loopback");
      return false;
    }
    return true;
  }

  // UDP datagrams to zhm's port (2104), each seen first as it is sent.
  void Sniff() {
    uint8_t packet[2048];
    char control[256];
    while (!stop_) {
      iovec io{packet, sizeof packet};
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = recvmsg(sniff_, &msg, 0);
      if (n < 28 || packet[9] != IPPROTO_UDP) continue;
      size_t ip = (packet[0] & 0x0f) * 4u;
      if (static_cast<size_t>(n) < ip + 8 || (packet[ip + 2] << 8 | packet[ip + 3]) != 2104) continue;
      double at = NowUs();
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec t;
          std::memcpy(&t, CMSG_DATA(c), sizeof t);
          at = RealtimeUs(t);
        }
      sent_.Scan(reinterpret_cast<const char*>(packet) + ip + 8, n - ip - 8, at);
    }
  }

  Bed& bed_;
  std::string dir_;
  std::vector<std::string> env_;
  std::unique_ptr<ChildProcess> server_, zhm_;
  pid_t zwgc_ = -1;
  int zwgc_out_ = -1, sniff_ = -1;
  std::thread reader_, sniffer_;
  std::atomic<bool> stop_{false}, running_{false};
  Sightings sent_, delivered_;
  int count_ = 0, failures_ = 0;
};

void Print(const char* name, const std::vector<double>& us) {
  Figures f = Summarise(us);
  std::printf("%s: %.1f %.1f %.1f (%zu samples)\n", name, f.min, f.median, f.p99, us.size());
}

}  // namespace

int main(int argc, char** argv) {
  // The p99 of 500 samples is the fifth slowest, one hiccup of the host
  // apart from the next; of 2000, the twentieth.
  int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
  const bool quillet_only = argc > 2 && std::string_view(argv[2]) == "quillet";
  char pattern[] = "/tmp/quillet-peer-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  Bed bed;
  if (!bed.Make(dir)) {
    std::fprintf(stderr, "no bed: run me as root\n");
    return 2;
  }
  if (!quillet_only) {
    Print("bare UDP round trip", TimeUdpRoundTrips(bed, samples * 4));
    Print("wake on an idle processor", TimeIdleProcessorWakes(samples));
    if (!bed.zephyr()) {
      std::fprintf(stderr, "Zephyr is not installed (zephyr-server, zephyr-clients): no Zephyr figures\n");
    } else {
      Zephyr zephyr(bed, dir);
      if (zephyr.Start()) {
        Print("zephyr to a user", zephyr.Time(false, samples));
        Print("zephyr to a group", zephyr.Time(true, samples));
      }
    }
  }

  {
    const std::string bin = QUILLET_BIN_DIR;
    const std::string server_root = dir + "/quillserver";
    std::filesystem::create_directories(server_root);
    const std::vector<std::string> server_env = {"QUILLET_ROOT=" + server_root, "QUILLET_COMPUTERNAME=quillserver",
                                                 "QUILLET_USERNAME=Administrator"};
    bed.StartOnServer(bin + "/quillet-service", {"-RegServer"}, server_env, server_root)->Wait();
    std::unique_ptr<ChildProcess> service = bed.StartOnServer(bin + "/quillet-service", {}, server_env, server_root);
    platform::testing::WaitFor([&] { return service->Stdout().find("Service started") != std::string::npos; });
    platform::testing::ScopedMachine machine("alice", "alice");
    NoteTimer timer;
    platform::ComPtr<CNote> note(new CNote);
    if (NoteTimer::JoinWithGroup(note.Get(), timer.window(), "alice", platform::InetAddr(kClientAddress),
                                 "quillserver", "staff")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reloaded group list
      AddressEntry to_user, to_group;
      to_user.set_type(kAddressUser);
      to_user.set_name("alice");
      to_user.set_machine("alice");
      to_group.set_type(kAddressGroup);
      to_group.set_name("staff");
      Print("quillet to a user", timer.TimeNotes(note.Get(), to_user, samples, NoteTimer::From::kCall));
      Print("quillet to a group", timer.TimeNotes(note.Get(), to_group, samples, NoteTimer::From::kCall));
    }
    note->Logout();
    note->ShutdownNotes();
    note = {};
    service->Signal(SIGTERM);
    service->Wait();
  }
  std::filesystem::remove_all(dir);
  return 0;
}
