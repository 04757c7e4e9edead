// How long a note takes from the poster's BroadcastNote returning to the
// receiving engine's cache (the note-arrival message), for a note to a user
// and one to a group, beside a bare UDP round trip on the same loopback; and
// how long a user who comes back to 3000 notes waits for the last of them.
// Quillet Service and the client run in a network of their own:
//   tests/support/in-private-network build/bench/note_latency_bench [SAMPLES]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/testing/child_process.h"
#include "platform/testing/hosts_file.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "tests/support/note_timing.h"
#include "tests/support/wire_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::ChildProcess;
using quillet::testing::Figures;
using quillet::testing::NoteTimer;
using quillet::testing::Summarise;

std::vector<double> TimeUdpRoundTrips(int samples) {
  const uint32_t loopback = platform::InetAddr("127.0.0.1");
  int a = platform::OpenUdpSocket(loopback, 40101), b = platform::OpenUdpSocket(loopback, 40102);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    uint8_t buf[660];
    while (!stop)
      if (platform::ReceiveTimed(b, buf, 100).status == platform::IoStatus::kData)
        platform::SendDatagram(b, buf, loopback, 40101);
  });
  std::vector<double> us;
  uint8_t buf[660] = {};
  for (int i = 0; i < samples; ++i) {
    Clock::time_point sent = Clock::now();
    platform::SendDatagram(a, buf, loopback, 40102);
    if (platform::ReceiveTimed(a, buf, 1000).status == platform::IoStatus::kData)
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  stop = true;
  echo.join();
  platform::CloseSocket(a);
  platform::CloseSocket(b);
  return us;
}

constexpr int kBacklog = 3000;

// Post number i "waiting i" to alice, as quillcmd posts: without a login.
std::vector<uint8_t> AnonymousPostToAlice(int i) {
  RequestBlock block = RequestBlock::New();
  block.set_id_user("cron");
  block.set_id_machine("alice");
  block.set_code(kReqPostNote);
  NoteDatagram note;
  note.set_user("cron");
  note.set_machine("alice");
  note.set_text("waiting " + std::to_string(i));
  std::vector<uint8_t> post(block.bytes().begin(), block.bytes().end());
  post.insert(post.end(), note.bytes().begin(), note.bytes().end());
  uint8_t head[8];
  platform::PutFixed32(head, 0, 1);
  platform::PutFixed32(head, 4, AddressEntry::kSize);
  post.insert(post.end(), head, head + 8);
  AddressEntry to;
  to.set_type(kAddressUser);
  to.set_name("alice");
  to.set_machine("alice");
  post.insert(post.end(), to.bytes().begin(), to.bytes().end());
  return post;
}

}  // namespace

int main(int argc, char** argv) {
  int samples = argc > 1 ? std::atoi(argv[1]) : 200;
  if (!platform::testing::InPrivateNetwork() || !platform::testing::UseHostsFile("127.0.0.1 alice quillserver\n")) {
    std::fprintf(stderr, "run me as root in a network of my own: tests/support/in-private-network %s\n", argv[0]);
    return 2;
  }
  platform::testing::ScopedMachine machine("alice", "alice");
  const std::string bin = QUILLET_BIN_DIR;
  char pattern[] = "/tmp/quillet-bench-server-XXXXXX";
  const std::string server_root = mkdtemp(pattern);
  const std::vector<std::string> server_env = {"QUILLET_ROOT=" + server_root, "QUILLET_COMPUTERNAME=quillserver"};
  ChildProcess(bin + "/quillet-service", {"-RegServer"}, server_env, server_root).Wait();
  ChildProcess service(bin + "/quillet-service", {}, server_env, server_root);
  platform::testing::WaitFor([&] { return service.Stdout().find("Service started") != std::string::npos; });

  NoteTimer timer;
  platform::ComPtr<CNote> note(new CNote);
  NoteTimer::JoinWithGroup(note.Get(), timer.window(), "alice", platform::InetAddr("127.0.0.1"), "quillserver",
                           "staff");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reloaded group list

  AddressEntry to_user, to_group;
  to_user.set_type(kAddressUser);
  to_user.set_name("alice");
  to_user.set_machine("alice");
  to_group.set_type(kAddressGroup);
  to_group.set_name("staff");
  Figures user = Summarise(timer.TimeNotes(note.Get(), to_user, samples, NoteTimer::From::kReturn));
  Figures group = Summarise(timer.TimeNotes(note.Get(), to_group, samples, NoteTimer::From::kReturn));
  Figures udp = Summarise(TimeUdpRoundTrips(samples * 10));

  // alice away while 3000 notes for her arrive from a script (anonymous
  // posts, four at a time), then back.
  note->Logout();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the logout datagram, handled
  std::atomic<int> next{0}, refused{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i; (i = next++) < kBacklog;)
        if (quillet::testing::WireRequest(platform::InetAddr("127.0.0.1"), AnonymousPostToAlice(i)).status != 100)
          ++refused;
    });
  for (std::thread& t : posters) t.join();
  const double backlog = timer.TimeBacklog(note.Get(), "alice", "waiting", kBacklog);

  std::printf("%-42s %10s %12s %10s\n", "From BroadcastNote's return to the cache", "min (us)", "median (us)",
              "p99 (us)");
  std::printf("%-42s %10.0f %12.0f %10.0f\n", "note to a user (unicast)", user.min, user.median, user.p99);
  std::printf("%-42s %10.0f %12.0f %10.0f\n", "note to a group (multicast)", group.min, group.median, group.p99);
  std::printf("%-42s %10.1f %12.1f %10.1f\n", "bare UDP round trip, same loopback", udp.min, udp.median, udp.p99);
  if (refused > 0) std::fprintf(stderr, "%d of the waiting notes were refused\n", refused.load());
  std::printf("backlog of %d notes taken from the login (ms) %10.1f\n", kBacklog, backlog);

  note->Logout();
  note->ShutdownNotes();
  note = {};
  service.Signal(SIGTERM);
  service.Wait();
  std::filesystem::remove_all(server_root);
  return 0;
}
