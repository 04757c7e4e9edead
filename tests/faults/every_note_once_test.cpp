// Every accepted note reaches its user exactly once, through one fault per
// row of the table at the end: the service killed while notes are posted,
// its disk full or turned read-only, a catch-up reset or refused, a burst
// with datagrams lost, a user coming back to a full archive, a restart
// under fifty clients, and the desktop with a full list. Each row runs on a
// simulated LAN of its own; the figures each one measures are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/coding.h"
#include "platform/net/ipv4.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"
#include "tests/faults/fault_support.h"
#include "tests/support/logged_in_users.h"
#include "tests/support/request_relay.h"
#include "tests/support/test_lan.h"

namespace {

using platform::S_OK;
using platform::testing::ChildProcess;
using platform::testing::RunProgram;
using platform::testing::WaitFor;
using quillet::faults::AdminConsole;
using quillet::faults::ArchivedNote;
using quillet::testing::RequestRelay;
using quillet::testing::TestLan;
using Clock = std::chrono::steady_clock;

constexpr char kServer[] = "quillserver";
constexpr char kServerAddress[] = "10.77.0.2";  // the first machine after this one
constexpr char kUserKey[] = "HKCU\\SOFTWARE\\Marrowgate\\Quillet\\1.0\\Client";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The texts `quillctl watch --json` printed, each with how often.
std::map<std::string, int> Printed(const ChildProcess& watch) {
  static const std::regex kText("\"text\":\"([^\"]*)\"");
  std::map<std::string, int> texts;
  const std::string out = watch.Stdout();
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kText); it != std::sregex_iterator(); ++it)
    ++texts[(*it)[1]];
  return texts;
}

// How many of `texts` were printed, and how many of them more than once.
struct Tally {
  size_t shown = 0, twice = 0;
};
Tally TallyOf(const std::map<std::string, int>& printed, const std::vector<std::string>& texts) {
  Tally t;
  for (const std::string& text : texts) {
    auto it = printed.find(text);
    if (it == printed.end()) continue;
    ++t.shown;
    if (it->second > 1) ++t.twice;
  }
  return t;
}

std::vector<std::string> Numbered(const std::string& prefix, int n) {
  std::vector<std::string> texts;
  for (int i = 1; i <= n; ++i) texts.push_back(prefix + " " + std::to_string(i));
  return texts;
}

// The LAN of one row: this process is "here" (an administrator's console),
// the service runs on quillserver, and the row's other machines.
class Bed {
 public:
  explicit Bed(const std::vector<std::string>& machines) : lan_("here", Machines(machines)) {}

  TestLan& lan() { return lan_; }
  AdminConsole& console() { return console_; }
  const std::string& root() const { return machine_.root(); }

  ::testing::AssertionResult Start(const std::vector<std::string>& clients) {
    if (!lan_.error().empty()) return ::testing::AssertionFailure() << lan_.error();
    if (!lan_.SetValue("here", kClientKey, "quillServer_Name", "REG_SZ", kServer))
      return ::testing::AssertionFailure() << "the console's settings";
    if (!lan_.StartService(kServer)) return ::testing::AssertionFailure() << "the service did not start";
    for (const std::string& m : clients)
      if (!lan_.SetUpClient(m, kServer)) return ::testing::AssertionFailure() << "client " << m;
    return LogIn();
  }
  // The console's session renews itself after a restart of the service.
  ::testing::AssertionResult LogIn() {
    int32_t status = 0;
    if (console_.LogIn(&status) != S_OK) return ::testing::AssertionFailure() << "login status " << status;
    return ::testing::AssertionSuccess();
  }
  // Sets a user value of a machine's user (its HKCU) with quillreg.
  bool SetUserValue(const std::string& machine, const std::string& name, uint32_t value) {
    return lan_.Run(machine, "quillreg", {"add", kUserKey, "/v", name, "/t", "REG_DWORD", "/d", std::to_string(value),
                                          "/f"})
               .first == 0;
  }
  // A watch of the machine's user, once it has logged in and caught up.
  std::unique_ptr<ChildProcess> Watch(const std::string& machine) {
    const std::string log = EngineLog(machine);
    const size_t before = Count(Slurp(log), "Caught up to note");
    auto watch = lan_.Start(machine, "quillctl", {"--verbose", "--log", log, "watch", "--json"});
    EXPECT_TRUE(WaitFor([&] { return Count(Slurp(log), "Caught up to note") > before; }, std::chrono::seconds(30)))
        << machine << ": " << watch->Stderr() << Slurp(log);
    return watch;
  }
  std::string EngineLog(const std::string& machine) const { return lan_.Machine(machine).root + "/engine.log"; }
  std::vector<ArchivedNote> Archive() {
    std::vector<ArchivedNote> notes;
    EXPECT_TRUE(console_.Archive(&notes)) << "every archived note reads whole";
    return notes;
  }
  std::string ServiceLog() { return quillet::faults::ServiceLog(lan_, kServer); }

 private:
  static std::vector<std::pair<std::string, std::string>> Machines(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> machines = {{kServer, "SYSTEM"}};
    for (const std::string& n : names) machines.push_back({n, n});
    return machines;
  }

  platform::testing::ScopedMachine machine_{"here", "tester"};
  TestLan lan_;
  AdminConsole console_;
};

// Datagrams to a machine's note port dropped on the bridge's port to it (an
// HTB class whose queue holds nothing), while the gate is shut.
class DatagramGate {
 public:
  DatagramGate(Bed& bed, const std::string& machine) : root_(bed.root()) {
    ChildProcess link("/usr/sbin/ip", {"-o", "link", "show", "eth0"}, {}, root_,
                      bed.lan().Machine(machine).NetNamespace());
    EXPECT_EQ(link.Wait(), 0);
    const std::string shown = link.Stdout();
    const size_t at = shown.find("@if");
    const std::string peer = shown.substr(at + 3, shown.find(':', at) - at - 3);
    const std::string links = RunProgram("/usr/sbin/ip", {"-o", "link", "show"}, root_).second;
    const size_t line = links.find("\n" + peer + ": ");
    const size_t name_at = line + 1 + peer.size() + 2;
    dev_ = links.substr(name_at, links.find_first_of("@:", name_at) - name_at);
    EXPECT_EQ(Tc("qdisc add dev " + dev_ + " root handle 1: htb default 1"), 0);
    EXPECT_EQ(Tc("class add dev " + dev_ + " parent 1: classid 1:1 htb rate 10gbit"), 0);
    EXPECT_EQ(Tc("class add dev " + dev_ + " parent 1: classid 1:2 htb rate 10gbit"), 0);
    EXPECT_EQ(Tc("qdisc add dev " + dev_ + " parent 1:2 handle 20: bfifo limit 0"), 0);
  }
  ~DatagramGate() { Tc("qdisc del dev " + dev_ + " root"); }
  void Shut() {
    EXPECT_EQ(Tc("filter add dev " + dev_ + " parent 1: protocol ip prio 1 u32 match ip protocol 17 0xff match ip "
                  "dport 50398 0xffff flowid 1:2"),
              0);
  }
  void Open() { EXPECT_EQ(Tc("filter del dev " + dev_ + " parent 1: prio 1"), 0); }
  // Datagrams dropped so far.
  int Dropped() {
    const std::string stats = Tc_("-s qdisc show dev " + dev_);
    const size_t at = stats.find("(dropped ", stats.find("bfifo 20:"));
    return at == std::string::npos ? 0 : std::atoi(stats.c_str() + at + 9);
  }

 private:
  int Tc(const std::string& args) { return RunTc(args).first; }
  std::string Tc_(const std::string& args) { return RunTc(args).second; }
  std::pair<int, std::string> RunTc(const std::string& args) {
    std::vector<std::string> argv;
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    return RunProgram("/usr/sbin/tc", argv, root_);
  }
  std::string root_, dev_;
};

// --- The service killed at random moments while two machines post. ---

// Posts "MACHINE 1", "MACHINE 2", ... to staff with quillctl until the stop
// file appears, printing each note the server accepted.
const char kPosterLoop[] =
    "i=0; while [ ! -e \"$3\" ] && [ $i -lt 5000 ]; do i=$((i+1));"
    " \"$1\" post -g staff \"$2 $i\" >/dev/null 2>&1 && echo \"$2 $i\"; done; true";

void KilledWhilePosting(Bed& bed) {
  ASSERT_TRUE(bed.Start({"bob", "carol"}));
  uint32_t code = 0;
  ASSERT_EQ(bed.console().AddGroup("staff", &code), S_OK);
  const std::string stop = bed.root() + "/stop";
  std::vector<std::unique_ptr<ChildProcess>> posters;
  for (const char* m : {"bob", "carol"})
    posters.push_back(
        bed.lan().Start(m, "/bin/sh", {"-c", kPosterLoop, "poster", TestLan::Program("quillctl"), m, stop}));
  auto accepted_so_far = [&] {
    size_t n = 0;
    for (auto& poster : posters) n += Count(poster->Stdout(), "\n");
    return n;
  };
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(0, 500);
  for (int kill = 1; kill <= 20; ++kill) {
    // Each kill comes while notes are being accepted: after one more was,
    // at a random moment of the next half second.
    const size_t before = accepted_so_far();
    ASSERT_TRUE(WaitFor([&] { return accepted_so_far() > before; }, std::chrono::seconds(60))) << "kill " << kill;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    bed.lan().KillService();
    ASSERT_TRUE(bed.lan().StartService(kServer)) << "the database opens after kill " << kill << " (seed " << seed << ")";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ofstream(stop).put('\n');
  std::vector<std::string> accepted;
  for (auto& poster : posters) {
    ASSERT_EQ(poster->Wait(), 0);
    std::istringstream lines(poster->Stdout());
    for (std::string line; std::getline(lines, line);) accepted.push_back(line);
  }
  std::map<std::string, int> archived;
  for (const ArchivedNote& n : bed.Archive()) ++archived[n.text];
  size_t lost = 0, doubled = 0;
  for (const std::string& text : accepted) lost += archived.count(text) ? 0 : 1;
  for (const auto& [text, times] : archived) doubled += times > 1 ? 1 : 0;
  std::printf("kill -9 at 20 moments (seed %u): %zu notes accepted, %zu lost, %zu archived twice\n", seed,
              accepted.size(), lost, doubled);
  EXPECT_GE(accepted.size(), 20u);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(doubled, 0u);
  EXPECT_EQ(bed.ServiceLog().find("Damaged"), std::string::npos);
}

// --- The database's disk full, or turned read-only. ---

struct DiskFault {
  const char* what;
  void (*fail)(const std::string& disk);
  void (*mend)(const std::string& disk);
};

void Fill(const std::string& disk) {
  int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<char> block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
  // The room left in the log's last page taken by whole lines of its own
  // form, ever shorter, so that no line of the service fits.
  fd = open((disk + "/QuilletService.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (size_t text = 400; text > 0;) {
    const std::string line = "12/14 00:00:00 [Fill()] " + std::string(text, 'x') + "\r\n";
    const off_t before = lseek(fd, 0, SEEK_END);
    if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) continue;
    ASSERT_EQ(ftruncate(fd, before), 0);
    text /= 2;
  }
  close(fd);
}
void Free(const std::string& disk) { std::filesystem::remove(disk + "/filler"); }
// A read-only mount of the disk over it: the service's next opens for
// writing fail (its open journal still writes through the disk's own mount).
void TurnReadOnly(const std::string& disk) {
  ASSERT_EQ(mount(disk.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
  ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << strerror(errno);
}
void TurnWritable(const std::string& disk) { ASSERT_EQ(umount2(disk.c_str(), 0), 0) << strerror(errno); }

// Whether every line of the log is whole: a time stamp, text, CR LF.
::testing::AssertionResult LinesWhole(const std::string& log) {
  static const std::regex kStamp("[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*");
  size_t at = 0;
  for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    if (!std::regex_match(log.substr(at, end - at), kStamp))
      return ::testing::AssertionFailure() << "a broken line: " << log.substr(at, end - at);
  if (at != log.size()) return ::testing::AssertionFailure() << "half a line at the end: " << log.substr(at);
  return ::testing::AssertionSuccess();
}

void DiskFails(Bed& bed, const DiskFault& fault) {
  const std::string disk = bed.lan().Machine(kServer).root + "/disk";
  std::filesystem::create_directories(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
  struct Unmount {
    std::string disk;
    ~Unmount() { umount2(disk.c_str(), MNT_DETACH); }
  } unmount{disk};
  // The log on the same disk: it must never hold half a line.
  ASSERT_TRUE(bed.lan().SetValue(kServer, kServiceKey, "GroupSrvStg", "REG_SZ", disk + "/QuilletDB.QL"));
  ASSERT_TRUE(bed.lan().SetValue(kServer, kServiceKey, "LogFilePath", "REG_SZ", disk + "/QuilletService.log"));
  ASSERT_TRUE(bed.Start({}));
  uint32_t code = 0;
  ASSERT_EQ(bed.console().AddGroup("staff", &code), S_OK);

  // What the service said it kept, and what it said it did not.
  std::set<std::string> kept_notes, kept_users, held_users;
  int post_number = 0, user_number = 0, refused = 0;
  auto changes = [&](int posts) {
    for (int i = 0; i < posts; ++i) {
      // Long enough that a few fill what room the journal's last page has.
      const std::string text = "note " + std::to_string(++post_number) + " " + std::string(400, 'x');
      if (bed.console().Post("staff", text, &code) == S_OK && code == kStatusOk) kept_notes.insert(text);
      else ++refused;
    }
    const std::string user = "u" + std::to_string(++user_number);
    if (bed.console().AddUser(user, "pc", &code) == S_OK) kept_users.insert(user + "/pc");
    else held_users.insert(user + "/pc");
  };
  // Changes answered as kept (and, with_held, held for room) that were
  // missing after a restart.
  std::set<std::string> missing;
  auto check = [&](const std::string& when, bool with_held) {
    std::set<std::string> texts, users;
    for (const ArchivedNote& n : bed.Archive()) EXPECT_TRUE(texts.insert(n.text).second) << when << ": twice: " << n.text;
    EXPECT_TRUE(bed.console().Users(&users));
    auto expect = [&](bool there, const std::string& what) {
      EXPECT_TRUE(there) << when << ": " << what;
      if (!there) missing.insert(what);
    };
    for (const std::string& t : kept_notes) expect(texts.count(t), t.substr(0, t.find(' ', 5)) + " (answered kept)");
    for (const std::string& u : kept_users) expect(users.count(u), u + " (answered added)");
    if (with_held)
      for (const std::string& u : held_users) expect(users.count(u), u + " (held for room)");
  };

  changes(2);
  ASSERT_EQ(kept_notes.size(), 2u);
  // Killed while the disk fails: what was answered as kept is there.
  fault.fail(disk);
  changes(8);
  bed.lan().KillService();
  fault.mend(disk);
  ASSERT_TRUE(bed.lan().StartService(kServer));
  check("after a kill while the disk failed", false);
  held_users.clear();

  // Mended while the service runs, the disk takes what was held meanwhile.
  fault.fail(disk);
  changes(8);
  fault.mend(disk);
  const std::string log_path = disk + "/QuilletService.log";
  EXPECT_TRUE(WaitFor([&] { return Slurp(log_path).find("The database file is committed again") != std::string::npos; }))
      << Slurp(log_path);
  bed.lan().KillService();
  ASSERT_TRUE(bed.lan().StartService(kServer));
  check("after the disk was mended", true);

  // A stop that cannot save says so and ends as a failure.
  fault.fail(disk);
  changes(1);
  ChildProcess* service = bed.lan().Service();
  service->Signal(SIGTERM);
  const std::optional<int> stopped = service->Wait(std::chrono::seconds(30));
  EXPECT_TRUE(stopped.has_value() && *stopped != 0) << "a stop that could not save fails";
  const bool said = service->Stdout().find("The database could not be saved") != std::string::npos;
  EXPECT_TRUE(said) << service->Stdout();
  bed.lan().StopService();
  fault.mend(disk);
  ASSERT_TRUE(bed.lan().StartService(kServer));
  held_users.clear();
  check("after the stop", false);
  const std::string log = Slurp(log_path);
  EXPECT_TRUE(LinesWhole(log)) << log;
  if (fault.fail == Fill)
    EXPECT_NE(log.find("[WriteLog()] The disk was full: "), std::string::npos) << "lines lost are told of: " << log;
  EXPECT_FALSE(std::filesystem::exists(disk + "/QuilletDB.QL.new")) << "no half-written copy is left behind";
  std::printf("%s: %d posts and %d users asked, %zu posts answered kept, %d refused; %zu changes answered as kept "
              "missing after a restart; the stop that could not save exited %d%s\n",
              fault.what, post_number, user_number, kept_notes.size(), refused, missing.size(), stopped.value_or(-1000),
              said ? " and said so" : " without a word");
}

void DiskFull(Bed& bed) { DiskFails(bed, {"full disk", Fill, Free}); }
void ReadOnlyDisk(Bed& bed) { DiskFails(bed, {"read-only file system", TurnReadOnly, TurnWritable}); }

// --- A catch-up reset or refused while alice was cut off. ---

void CatchUpFails(Bed& bed, bool reset) {
  ASSERT_TRUE(bed.Start({"alice", "bob"}));
  ASSERT_TRUE(RequestRelay::MoveService(bed.lan(), kServer));
  ASSERT_TRUE(bed.LogIn());
  const uint32_t alice = platform::InetAddr(bed.lan().Machine("alice").address);
  std::atomic<bool> outage{false};
  std::atomic<int> turned_away{0};
  RequestRelay relay(bed.lan().Machine(kServer), [&](const RequestBlock&, uint32_t from) {
    if (!reset || !outage || from != alice) return false;
    ++turned_away;
    return true;
  });
  ASSERT_TRUE(relay.Listening()) << relay.error();
  constexpr uint32_t kIntervalS = 2;
  ASSERT_TRUE(bed.SetUserValue("alice", "CatchUpInterval", kIntervalS));
  auto watch = bed.Watch("alice");
  DatagramGate gate(bed, "alice");

  // Cut off from her datagrams, alice misses five notes; her next catch-ups
  // are turned away.
  gate.Shut();
  const std::vector<std::string> texts = Numbered("while cut off", 5);
  for (const std::string& t : texts) {
    uint32_t code = 0;
    ASSERT_EQ(bed.console().PostToUser("alice", "alice", t, &code), S_OK) << code;
  }
  ASSERT_TRUE(WaitFor([&] { return gate.Dropped() >= 5; })) << "the datagrams were dropped";
  const size_t failures = Count(Slurp(bed.EngineLog("alice")), "failed");
  outage = true;
  if (!reset) relay.Listen(false);
  EXPECT_TRUE(WaitFor([&] { return Count(Slurp(bed.EngineLog("alice")), "failed") > failures; }))
      << "a catch-up was turned away: " << Slurp(bed.EngineLog("alice"));
  outage = false;
  if (!reset) relay.Listen(true);
  gate.Open();
  const auto mended = Clock::now();
  EXPECT_TRUE(WaitFor([&] { return TallyOf(Printed(*watch), texts).shown == texts.size(); },
                      std::chrono::seconds(4 * kIntervalS + 10)))
      << watch->Stdout() << Slurp(bed.EngineLog("alice"));
  const double took = Seconds(Clock::now() - mended);
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  const Tally tally = TallyOf(Printed(*watch), texts);
  EXPECT_EQ(tally.twice, 0u);
  EXPECT_EQ(Slurp(bed.EngineLog("alice")).find("The server does not catch up"), std::string::npos);
  std::printf("catch-up %s: %zu of 5 notes came %.1f s after the outage (interval %u s), %zu twice\n",
              reset ? "reset" : "refused", tally.shown, took, kIntervalS, tally.twice);
}

void CatchUpReset(Bed& bed) { CatchUpFails(bed, true); }
void CatchUpRefused(Bed& bed) { CatchUpFails(bed, false); }

// --- A burst of 1000 notes in a minute, datagrams to alice dropped now and then. ---

void BurstWithDrops(Bed& bed) {
  ASSERT_TRUE(bed.Start({"alice"}));
  constexpr uint32_t kIntervalS = 60;  // the default: the burst outruns it
  auto watch = bed.Watch("alice");
  DatagramGate gate(bed, "alice");
  const std::vector<std::string> texts = Numbered("burst", 1000);
  std::atomic<bool> posting{true};
  // Her link drops every datagram for 200 ms, thirteen times in the minute.
  std::thread flicker([&] {
    for (int i = 0; i < 13 && posting; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4400));
      gate.Shut();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      gate.Open();
    }
  });
  const auto start = Clock::now();
  size_t accepted = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(60 * i));
    uint32_t code = 0;
    accepted += bed.console().PostToUser("alice", "alice", texts[i], &code) == S_OK && code == kStatusOk ? 1 : 0;
  }
  const auto posted = Clock::now();
  posting = false;
  flicker.join();
  const int dropped = gate.Dropped();
  EXPECT_EQ(accepted, texts.size());
  EXPECT_TRUE(WaitFor([&] { return TallyOf(Printed(*watch), texts).shown == texts.size(); },
                      std::chrono::seconds(2 * kIntervalS + 15)))
      << Slurp(bed.EngineLog("alice"));
  const double took = Seconds(Clock::now() - posted);
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  const Tally tally = TallyOf(Printed(*watch), texts);
  EXPECT_EQ(tally.twice, 0u);
  std::printf("burst: 1000 notes in %.0f s, %d datagrams dropped; %zu shown, %zu twice; the last %.0f s after the "
              "burst (interval %u s)\n",
              Seconds(posted - start), dropped, tally.shown, tally.twice, took, kIntervalS);
}

// --- Alice away while 3000 notes arrive for her. ---

void BacklogOf3000(Bed& bed) {
  ASSERT_TRUE(bed.Start({"alice"}));
  {
    auto first = bed.Watch("alice");  // sets her mark
    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(), 0);
  }
  ASSERT_TRUE(WaitFor([] { return !quillet::testing::Listed(kServerAddress, "alice/alice"); }));
  const std::vector<std::string> texts = Numbered("waiting", 3000);
  for (const std::string& t : texts) {
    uint32_t code = 0;
    ASSERT_EQ(bed.console().PostToUser("alice", "alice", t, &code), S_OK) << t << " " << code;
  }
  const auto start = Clock::now();
  auto watch = bed.lan().Start("alice", "quillctl", {"watch", "--json"});
  EXPECT_TRUE(WaitFor([&] { return TallyOf(Printed(*watch), texts).shown == texts.size(); },
                      std::chrono::seconds(60)));
  const double took = Seconds(Clock::now() - start);
  watch->Signal(SIGTERM);
  EXPECT_EQ(watch->Wait(), 0);
  const Tally tally = TallyOf(Printed(*watch), texts);
  EXPECT_EQ(tally.twice, 0u);
  std::printf("backlog: %zu of 3000 waiting notes shown %.2f s after the watch started (login included), %zu twice\n",
              tally.shown, took, tally.twice);
}

// --- A SIGTERM restart under fifty clients. ---

std::vector<std::string> Clients() {
  std::vector<std::string> names;
  for (int i = 1; i <= 50; ++i) names.push_back("c" + std::to_string(i));
  return names;
}

void RestartUnderFiftyClients(Bed& bed) {
  const std::vector<std::string> clients = Clients();
  std::vector<std::string> machines = clients;
  machines.push_back("bob");
  ASSERT_TRUE(bed.Start(machines));
  std::vector<std::unique_ptr<ChildProcess>> watches;
  for (const std::string& c : clients) {
    ASSERT_TRUE(bed.SetUserValue(c, "CatchUpInterval", 1));
    watches.push_back(bed.Watch(c));
  }
  ASSERT_EQ(bed.lan().StopService(), 0);
  ASSERT_TRUE(bed.lan().StartService(kServer));
  // The first note after the restart, to every client by name: unicast
  // copies, six a second, while every client renews its session and
  // catches up.
  std::vector<std::string> post = {"post"};
  for (const std::string& c : clients) post.insert(post.end(), {"-u", c + "/" + c});
  post.push_back("After the restart");
  ASSERT_EQ(bed.lan().Run("bob", "quillctl", post).first, 0);
  const std::vector<std::string> text = {"After the restart"};
  for (size_t i = 0; i < watches.size(); ++i)
    EXPECT_TRUE(WaitFor([&] { return TallyOf(Printed(*watches[i]), text).shown == 1; }, std::chrono::seconds(30)))
        << clients[i];
  // The slowest copy has come since, and the catch-ups of a few intervals.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  size_t twice = 0;
  for (auto& w : watches) {
    w->Signal(SIGTERM);
    EXPECT_EQ(w->Wait(), 0);
    twice += TallyOf(Printed(*w), text).twice;
  }
  EXPECT_EQ(twice, 0u);
  std::printf("restart under 50 clients: the first note after it shown twice by %zu of 50\n", twice);
}

// --- The desktop with a full list. ---

NoteRecord KeptNote(int32_t id, bool read) {
  NoteRecord note;
  note.set_time(1700000000);
  note.set_flags(2 | (read ? 1 : 0));
  note.set_archive_id(id);
  note.set_text("kept " + std::to_string(id));
  note.set_user("bob");
  note.set_machine("bob");
  return note;
}

void DesktopFullList(Bed& bed) {
  ASSERT_TRUE(bed.Start({"alice"}));
  // 200 notes kept from before, the first 20 of them read.
  const std::string kept = bed.lan().Machine("alice").root + "/registry/users/alice.notes";
  std::filesystem::create_directories(std::filesystem::path(kept).parent_path());
  {
    std::ofstream out(kept, std::ios::binary);
    for (int32_t i = 1; i <= 200; ++i) {
      NoteRecord n = KeptNote(900000 + i, i <= 20);
      out.write(reinterpret_cast<const char*>(n.bytes().data()), NoteRecord::kSize);
    }
  }
  auto desktop = bed.lan().Start("alice", "quillet", {}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(WaitFor([] { return quillet::testing::Listed(kServerAddress, "alice/alice"); }))
      << desktop->Stderr();
  const std::vector<std::string> texts = Numbered("new", 30);
  for (const std::string& t : texts) {
    uint32_t code = 0;
    ASSERT_EQ(bed.console().PostToUser("alice", "alice", t, &code), S_OK) << code;
  }
  auto listed = [&] {
    std::map<std::string, int> texts_listed;
    const std::string bytes = Slurp(kept);
    for (const NoteRecord& r : platform::ReadRecords<NoteRecord>(
             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
      ++texts_listed[r.text()];
    return texts_listed;
  };
  EXPECT_TRUE(WaitFor([&] { return TallyOf(listed(), texts).shown == texts.size(); }, std::chrono::seconds(30)))
      << desktop->Stderr();
  desktop->Signal(SIGKILL);
  desktop->Wait();
  // What the list holds now is what the next start shows.
  const std::map<std::string, int> now = listed();
  const Tally tally = TallyOf(now, texts);
  size_t unread_kept = 0, read_kept = 0;
  for (int32_t i = 1; i <= 200; ++i) (i <= 20 ? read_kept : unread_kept) += now.count("kept " + std::to_string(900000 + i));
  EXPECT_EQ(tally.shown, texts.size());
  EXPECT_EQ(tally.twice, 0u);
  EXPECT_EQ(unread_kept, 180u) << "no unread note leaves the list";
  EXPECT_EQ(read_kept, 0u) << "the read notes made room";
  std::printf("desktop with a full list: %zu of 30 new notes listed, %zu of 180 unread kept, %zu of 20 read "
              "ones let go; the list holds %zu\n",
              tally.shown, unread_kept, 20 - read_kept, now.size());
}

// --- The table. ---

struct Fault {
  const char* name;
  std::vector<std::string> machines;  // beside quillserver
  void (*run)(Bed& bed);
};

const Fault kFaults[] = {
    {"KilledWhilePosting", {"bob", "carol"}, KilledWhilePosting},
    {"DiskFull", {}, DiskFull},
    {"ReadOnlyFileSystem", {}, ReadOnlyDisk},
    {"CatchUpReset", {"alice", "bob"}, CatchUpReset},
    {"CatchUpRefused", {"alice", "bob"}, CatchUpRefused},
    {"BurstWithDrops", {"alice"}, BurstWithDrops},
    {"BacklogOf3000", {"alice"}, BacklogOf3000},
    {"RestartUnderFiftyClients", [] {
       std::vector<std::string> m = Clients();
       m.push_back("bob");
       return m;
     }(), RestartUnderFiftyClients},
    {"DesktopFullList", {"alice"}, DesktopFullList},
};

class EveryNoteOnceFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::testing::InPrivateNetwork()); }
};

TEST_P(EveryNoteOnceFaultTest, EveryAcceptedNoteReachesItsUserOnce) {
  Bed bed(GetParam().machines);
  GetParam().run(bed);
  if (bed.lan().Service()) EXPECT_EQ(bed.lan().StopService(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryNoteOnceFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
