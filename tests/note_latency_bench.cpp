// How long a note takes from the poster's BroadcastNote returning to the
// receiving engine's cache (the note-arrival message), for a note to a user
// and one to a group, beside a bare UDP round trip on the same loopback.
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

  std::printf("%-42s %10s %12s %10s\n", "From BroadcastNote's return to the cache", "min (us)", "median (us)",
              "p99 (us)");
  std::printf("%-42s %10.0f %12.0f %10.0f\n", "note to a user (unicast)", user.min, user.median, user.p99);
  std::printf("%-42s %10.0f %12.0f %10.0f\n", "note to a group (multicast)", group.min, group.median, group.p99);
  std::printf("%-42s %10.1f %12.1f %10.1f\n", "bare UDP round trip, same loopback", udp.min, udp.median, udp.p99);

  note->Logout();
  note->ShutdownNotes();
  note = {};
  service.Signal(SIGTERM);
  service.Wait();
  std::filesystem::remove_all(server_root);
  return 0;
}
