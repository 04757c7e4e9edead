// How long a note takes from the poster's BroadcastNote returning to the
// receiving engine's cache (the note-arrival message), for a note to a user
// and one to a group, beside a bare UDP round trip on the same loopback.
// Quillet Service and the client run in a network of their own:
//   tests/support/in-private-network build/bench/note_latency_bench [SAMPLES]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/note.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/testing/scoped_machine.h"
#include "shared/crypto/password_cipher.h"
#include "shared/wire/request.h"
#include "tests/support/child_process.h"
#include "tests/support/client_machine.h"
#include "tests/support/hosts_file.h"
#include "tests/support/private_network.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::BSTR;
using quillet::testing::ChildProcess;

std::mutex g_mu;
std::condition_variable g_cv;
int g_arrivals = 0;
Clock::time_point g_arrived;

struct Figures {
  double min, median, p99;
};

// A note can reach the cache before BroadcastNote has returned (the server
// delivers while it answers the post): such times are negative.
Figures Summarise(std::vector<double> us) {
  if (us.empty()) return {0, 0, 0};
  std::sort(us.begin(), us.end());
  return {us.front(), us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Posts `samples` notes to `to` and times each from BroadcastNote's return to
// its arrival in the cache.
std::vector<double> TimeNotes(CNote* note, const AddressEntry& to, int samples) {
  std::vector<double> us;
  for (int i = 0; i < samples; ++i) {
    NoteRecord record;
    record.set_text("latency " + std::to_string(i));
    platform::VARIANT n, a;
    platform::VariantInit(&n);
    platform::VariantInit(&a);
    platform::MakeByteArrayVariant(record.bytes(), &n);
    platform::MakeByteArrayVariant(to.bytes(), &a);
    int before;
    {
      std::lock_guard lock(g_mu);
      before = g_arrivals;
    }
    uint32_t code = 0;
    note->BroadcastNote(&n, &a, 1, 51, &code);
    Clock::time_point posted = Clock::now();
    platform::VariantClear(&n);
    platform::VariantClear(&a);
    std::unique_lock lock(g_mu);
    if (!g_cv.wait_for(lock, std::chrono::seconds(5), [&] { return g_arrivals > before; })) continue;
    us.push_back(std::chrono::duration<double, std::micro>(g_arrived - posted).count());
    lock.unlock();
    platform::VARIANT taken;
    platform::VariantInit(&taken);
    uint32_t count = 0;
    note->GetNotes(&taken, &count);
    platform::VariantClear(&taken);
  }
  return us;
}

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
  if (!quillet::testing::InPrivateNetwork() || !quillet::testing::UseHostsFile("127.0.0.1 alice quillserver\n")) {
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
  quillet::testing::WaitFor([&] { return service.Stdout().find("Service started") != std::string::npos; });

  platform::WindowHandle window = platform::RegisterWindowReceiver([](uint32_t message, uintptr_t, intptr_t) {
    if (message != platform::kWmUser + 100) return;
    std::lock_guard lock(g_mu);
    g_arrived = Clock::now();
    ++g_arrivals;
    g_cv.notify_all();
  });
  platform::ComPtr<CNote> note(new CNote);
  BSTR version = platform::AnsiToBstr("1.0"), name = platform::AnsiToBstr("alice");
  note->InitNotes(window, version, nullptr, 0, 1);
  int32_t status = 0;
  note->Login(name, name, nullptr, 0, &status);
  uint32_t code = 0;
  BSTR staff = platform::AnsiToBstr("staff");
  {
    // Groups are the administrator's to add.
    platform::ComPtr<INoteServer> server = note->ServerObject();
    ClientMachine admin = quillet::testing::TestClientMachine("Administrator", "quillserver",
                                                              platform::InetAddr("127.0.0.1"), EncryptPassword("Vesta"));
    ClientConfig config;
    uint32_t admin_session = 0;
    server->Login(&admin, 1, &config, &code, &admin_session);
    TeamquillName group;
    group.set_szNoteGroupName("staff");
    server->AddGroup(&admin, admin_session, &group, &code);
    if (code != kNsGroupAdded) std::fprintf(stderr, "adding the group: %u\n", code);
  }
  note->GroupSubscribe(staff, &code);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reloaded group list

  AddressEntry to_user, to_group;
  to_user.set_type(kAddressUser);
  to_user.set_name("alice");
  to_user.set_machine("alice");
  to_group.set_type(kAddressGroup);
  to_group.set_name("staff");
  Figures user = Summarise(TimeNotes(note.Get(), to_user, samples));
  Figures group = Summarise(TimeNotes(note.Get(), to_group, samples));
  Figures udp = Summarise(TimeUdpRoundTrips(samples * 10));

  std::printf("%-42s %10s %12s %10s\n", "From BroadcastNote's return to the cache", "min (us)", "median (us)",
              "p99 (us)");
  std::printf("%-42s %10.0f %12.0f %10.0f\n", "note to a user (unicast)", user.min, user.median, user.p99);
  std::printf("%-42s %10.0f %12.0f %10.0f\n", "note to a group (multicast)", group.min, group.median, group.p99);
  std::printf("%-42s %10.1f %12.1f %10.1f\n", "bare UDP round trip, same loopback", udp.min, udp.median, udp.p99);

  note->Logout();
  note->ShutdownNotes();
  note = {};
  platform::UnregisterWindowReceiver(window);
  for (BSTR b : {version, name, staff}) platform::SysFreeString(b);
  service.Signal(SIGTERM);
  service.Wait();
  std::filesystem::remove_all(server_root);
  return 0;
}
