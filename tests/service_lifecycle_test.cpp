// Quillet Service as a real process in a fresh machine root: registration,
// a run as a plain server and a run under the service manager.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/kernel/machine_objects.h"
#include "platform/net/socket.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_machine.h"
#include "server/storage/server_storage.h"
#include "shared/crypto/password_cipher.h"
#include "shared/service_events.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;
using platform::testing::ChildProcess;
using platform::testing::RunProgram;
using platform::testing::WaitFor;

// Both tests run the binaries found under QUILLET_BIN_DIR, a path fixed when the build is
// configured, and each child gets the test's machine root.
const std::string kService = std::string(QUILLET_BIN_DIR) + "/quillet-service";
const std::string kQuillreg = std::string(QUILLET_BIN_DIR) + "/quillreg";
// These keys are relative to the classes root. Each doubled backslash in the literal is one
// backslash in the key path.
constexpr char kAppIdKey[] = "AppID\\{BCF34812-00CC-11D2-922D-00805FBD8834}";
constexpr char kClsidKey[] = "CLSID\\{BCF3481F-00CC-11D2-922D-00805FBD8834}";

// If opening the key or reading the value fails, this returns "<missing>" instead of failing, so
// an EXPECT_EQ still runs and prints which key was absent. An empty name reads the key's default
// value.
std::string ClassesText(const std::string& key, const std::string& name = "") {
  RegKey k;
  RegValue v;
  if (RegKey::Open(RegRoot::kClassesRoot, key, &k) != platform::kRegSuccess ||
      k.QueryValue(name, &v) != platform::kRegSuccess)
    return "<missing>";
  // Expects the stored string to end in one NUL byte and cuts it off: data "abc\0" gives "abc".
  return std::string(v.data.begin(), v.data.end() - 1);
}

// A stream of a compound file as Debian's olefile reads it (an independent
// reader of the format); empty when it cannot.
std::vector<uint8_t> OleStream(const std::string& file, const std::string& stream) {
  // The file and stream name reach the script as sys.argv. Errors go to /dev/null, so a missing
  // stream or a missing olefile module gives empty output and an empty result.
  const std::string command = "/usr/bin/python3 -c \"import olefile,sys\n"
                              "print(olefile.OleFileIO(sys.argv[1]).openstream(sys.argv[2]).read().hex())\" " +
                              file + " " + stream + " 2>/dev/null";
  std::string hex;
  FILE* pipe = popen(command.c_str(), "r");
  char buf[4096];
  while (pipe && fgets(buf, sizeof buf, pipe)) hex += buf;
  if (pipe) pclose(pipe);
  std::vector<uint8_t> bytes;
  // Turns each pair of hex digits into one byte and stops at the newline that print adds or at a
  // lone last digit. For example "0a1f\n" gives {0x0a, 0x1f}.
  for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Reads a fixed-width, zero-padded text field. It stops at the width, at the end of the data or at
// the first zero byte. For example, bytes "ab\0c" read at offset 0 with width 4 give "ab".
std::string Field(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
  std::string text;
  for (size_t i = offset; i < offset + width && i < bytes.size() && bytes[i]; ++i) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

// Each test gets a fresh ScopedMachine. Every child process and every path below lives under its
// root, so no test sees another test's registry, unit, log or database.
class ServiceTest : public ::testing::Test {
 protected:
  // The assertion stops only this helper, not the calling test. A test that calls it goes on after
  // a failed registration.
  void Register() {
    auto [code, out] = RunProgram(kService, {"-RegServer"}, machine_.root());
    ASSERT_EQ(code, 0) << out;
  }
  std::string Log() const { return ChildProcess::Slurp(machine_.root() + "/QuilletService.log"); }
  // This is where registration writes the service's unit when no packaged unit exists. Later
  // checks test whether it exists and what it contains.
  std::string Unit() const { return machine_.root() + "/systemd/Quillet_Service.service"; }

  platform::testing::ScopedMachine machine_;
};

// Help, the version and an argument it does not know start no server and
// create nothing, even where a bare start would run one.
TEST_F(ServiceTest, HelpVersionAndUnknownArgumentsRunNothing) {
  Register();
  // Lists every path under the root with its size. It skips names that begin with stdout. or
  // stderr., so those are left out of the comparison. Sizes are included so that a rewritten file
  // also counts as a change, and sorting removes any effect of directory order.
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine_.root()))
      if (entry.path().filename().string().rfind("stdout.", 0) != 0 &&
          entry.path().filename().string().rfind("stderr.", 0) != 0)
        names.push_back(entry.path().string() + " " + std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
    std::sort(names.begin(), names.end());
    return names;
  };
  // The snapshot is taken after Register, so the files that registration wrote are part of the
  // baseline.
  const std::vector<std::string> before = files();
  // An empty prefix matches any output, because starts_with("") is always true.
  const struct {
    std::vector<std::string> args;
    int exit_status;
    std::string out, err;  // the start of each
  } cases[] = {
      {{"--help"}, 0, "Usage: quillet-service ", ""},
      {{"--version"}, 0, "quillet-service ", ""},
      {{"--frobnicate"}, 2, "", "Usage: quillet-service "},
      {{"-RegServer", "now"}, 2, "", "Usage: quillet-service "},
  };
  for (const auto& c : cases) {
    ChildProcess service(kService, c.args, {}, machine_.root());
    EXPECT_EQ(service.Wait(), c.exit_status) << c.args[0];
    EXPECT_TRUE(service.Stdout().starts_with(c.out)) << service.Stdout();
    EXPECT_TRUE(service.Stderr().starts_with(c.err)) << service.Stderr();
  }
  // Nothing may have been created, removed or resized by any of the four runs.
  EXPECT_EQ(files(), before);
}

TEST_F(ServiceTest, RegServerWritesEverythingAndUnregServerRemovesIt) {
  Register();
  // The checks below match quillreg's query output line by line, including its four-space indent
  // and separators.
  auto [code, out] = RunProgram(kQuillreg, {"query", std::string("HKCR\\") + kAppIdKey}, machine_.root());
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("    LocalService    REG_SZ    Quillet_Service\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    ServiceParameters    REG_SZ    -Service\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    (Default)    REG_SZ    QuilletServer\n"), std::string::npos) << out;

  // canonical resolves symlinks and relative parts, so the registered server path and ExecStart
  // must hold the resolved absolute path.
  const std::string binary = std::filesystem::canonical(kService);
  EXPECT_EQ(ClassesText("AppID\\QuilletServer.EXE", "AppID"), "{BCF34812-00CC-11D2-922D-00805FBD8834}");
  EXPECT_EQ(ClassesText(kClsidKey), "NoteServer Class");
  EXPECT_EQ(ClassesText(kClsidKey, "AppID"), "{BCF34812-00CC-11D2-922D-00805FBD8834}");
  EXPECT_EQ(ClassesText(std::string(kClsidKey) + "\\LocalServer32"), binary);
  EXPECT_EQ(ClassesText(std::string(kClsidKey) + "\\ProgID"), "NoteServer.NoteServer.1");
  EXPECT_EQ(ClassesText("NoteServer.NoteServer\\CurVer"), "NoteServer.NoteServer.1");
  EXPECT_EQ(ClassesText("NoteServer.NoteServer.1\\CLSID"), "{BCF3481F-00CC-11D2-922D-00805FBD8834}");
  EXPECT_EQ(ClassesText("TypeLib\\{BCF34811-00CC-11D2-922D-00805FBD8834}\\1.0"), "QuilletServer 1.0 Type Library");

  std::string unit = ChildProcess::Slurp(Unit());
  const std::vector<std::string> lines = {"Type=notify",        "ExecStart=" + binary,
                                         "Environment=QUILLET_ROOT=" + machine_.root(),
                                         "Restart=on-failure", "RestartSec=5",
                                         "StartLimitBurst=5",  "WantedBy=multi-user.target",
                                         "After=network-online.target"};
  // Each setting must be followed by a newline, so "RestartSec=5" does not match a line reading
  // "RestartSec=50".
  for (const std::string& line : lines)
    EXPECT_NE(unit.find(line + "\n"), std::string::npos) << line << " in\n" << unit;

  // Register asserts exit status 0, so registering over an existing unit must succeed and leave a
  // unit in place.
  Register();  // registering again replaces the service
  EXPECT_TRUE(std::filesystem::exists(Unit()));

  auto [uncode, unout] = RunProgram(kService, {"/unregserver"}, machine_.root());
  EXPECT_EQ(uncode, 0) << unout;
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  const std::vector<std::string> keys = {kAppIdKey, "AppID\\QuilletServer.EXE", kClsidKey, "NoteServer.NoteServer",
                                        "NoteServer.NoteServer.1", "TypeLib\\{BCF34811-00CC-11D2-922D-00805FBD8834}"};
  for (const std::string& key : keys) {
    RegKey k;
    EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, key, &k), platform::kRegNotFound) << key;
  }
}

// Where a package ships the unit, registering and unregistering change the
// classes only: the unit, an administrator's copy of it and their
// enablement stay as they are.
TEST_F(ServiceTest, APackagedUnitIsLeftAlone) {
  const std::string shipped = machine_.root() + "/lib/systemd/system/Quillet_Service.service";
  std::filesystem::create_directories(std::filesystem::path(shipped).parent_path());
  std::filesystem::create_directories(std::filesystem::path(Unit()).parent_path());
  // Each temporary stream is flushed and closed at the end of its statement, so both files exist
  // before Register runs.
  std::ofstream(shipped) << "[Service]\nUser=quillet\n";
  std::ofstream(Unit()) << "# the administrator's own\n";
  Register();
  EXPECT_EQ(ChildProcess::Slurp(Unit()), "# the administrator's own\n");
  EXPECT_EQ(ClassesText(kClsidKey), "NoteServer Class");
  auto [code, out] = RunProgram(kService, {"-UnregServer"}, machine_.root());
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(ChildProcess::Slurp(Unit()), "# the administrator's own\n");
  EXPECT_EQ(ChildProcess::Slurp(shipped), "[Service]\nUser=quillet\n");
  RegKey k;
  // The classes are removed even though both units were kept.
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, kClsidKey, &k), platform::kRegNotFound);
}

TEST_F(ServiceTest, UnregisteredServerExitsWithTheRegistryError) {
  ChildProcess service(kService, {}, {}, machine_.root());
  // Without registration the service exits with 2 and names the switch that would fix it on
  // stderr.
  EXPECT_EQ(service.Wait(), 2);
  EXPECT_NE(service.Stderr().find("-RegServer"), std::string::npos);
}

// A start that fails is a failure to the service manager, which then tries
// again later (a port another program holds, a network not up yet).
// It is started whole or not at all: a service that runs without its object
// RPC would take notes and refuse every login.
TEST_F(ServiceTest, AStartThatFailsEndsWithAFailureStatus) {
  Register();
  // The first two cases hold the same port and check two different log lines of the same failure.
  // The third case holds the object RPC port instead.
  const struct {
    uint16_t port;
    const char* line;
  } cases[] = {
      {50782, "[ConfigPort()] ERROR, unable to open the connection port on 0.0.0.0 port 50782: Address already in "
              "use.\r\n"},
      {50782, "[Run()] Failed on initialize network, terminating.\r\n"},
      {50780, "[Run()] Failed to start the object RPC server on 0.0.0.0 port 50780, terminating.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // The port is taken before the service starts, so the service's own bind is the one that
    // fails.
    int taken = platform::OpenTcpListener(0, c.port, 5);
    ASSERT_NE(taken, platform::kInvalidSocket);
    ChildProcess service(kService, {}, {}, machine_.root());
    EXPECT_EQ(service.Wait(), 1);
    EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    EXPECT_EQ(service.Stdout().find("Service started"), std::string::npos);
    // After a failed start the started event must not exist, because that event is what callers
    // wait on as the sign of a running service.
    EXPECT_FALSE(platform::MachineEvent::Exists(kServiceStartedEvent));
    // The port is released before the next case, which may need it free or take it again.
    platform::CloseSocket(taken);
  }
}

TEST_F(ServiceTest, StartedByHandItRunsUntilStopped) {
  Register();
  ChildProcess service(kService, {}, {}, machine_.root());
  // WaitFor polls until the machine event appears. If it never does, the service's stderr is
  // printed.
  ASSERT_TRUE(WaitFor([] { return platform::MachineEvent::Exists(kServiceStartedEvent); })) << service.Stderr();
  EXPECT_TRUE(Log().find(" ---------------- Starting Quillet service -------------\r\n") != std::string::npos) << Log();
  RegKey key;
  RegValue path;
  // The service records the path of its log under this machine key while it runs.
  ASSERT_EQ(RegKey::Open(RegRoot::kLocalMachine, "SOFTWARE\\Marrowgate\\quillService\\1.0\\QuilletService", &key),
            platform::kRegSuccess);
  ASSERT_EQ(key.QueryValue("LogFilePath", &path), platform::kRegSuccess);
  EXPECT_EQ(path, RegValue::String(machine_.root() + "/QuilletService.log"));

  service.Signal(SIGHUP);   // interrogate: nothing
  service.Signal(SIGUSR1);  // a control no service knows
  EXPECT_TRUE(WaitFor([&] { return service.Stdout().find("Bad service request\n") != std::string::npos; }));
  // A wait of 200 ms returns no exit status while the process is still running, so neither signal
  // stopped it.
  EXPECT_FALSE(service.Wait(std::chrono::milliseconds(200)).has_value());

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_TRUE(Log().ends_with(" --- Quillet service Stopped ---\r\n")) << Log();
  EXPECT_FALSE(platform::MachineEvent::Exists(kServiceStartedEvent));
  EXPECT_NE(service.Stdout().find("Service started\n"), std::string::npos);

  // The database it made, read by another implementation of the format. Its
  // passwords can be decrypted: it is the service's alone. The log is the
  // machine's log readers'.
  const std::string db = machine_.root() + "/QuilletDB.QL";
  struct stat st{};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  // The mask 07777 includes the setuid, setgid and sticky bits, so those must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((machine_.root() + "/QuilletService.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const group* adm = getgrnam("adm");
  // The log's group is adm when that group exists on the host, and otherwise the test's own
  // effective group.
  EXPECT_EQ(st.st_gid, adm ? adm->gr_gid : getegid());
  std::vector<uint8_t> clients = OleStream(db, "NoteClStore/NoteClients");
  // The stream is a 4-byte prefix whose first byte is 1, followed by 560 bytes for the one record.
  ASSERT_EQ(clients.size(), 4u + 560) << "one user: the default administrator";
  EXPECT_EQ(clients[0], 1);
  // Record offsets are counted after the 4-byte prefix: user at 0 (width 51), machine at 51 (41),
  // the next field at 92 (60) and a flag byte at 232.
  EXPECT_EQ(Field(clients, 4 + 0, 51), "Administrator");
  EXPECT_EQ(Field(clients, 4 + 51, 41), "testpc");
  EXPECT_EQ(Field(clients, 4 + 92, 60), "333B7329C81821A5");
  EXPECT_EQ(clients[4 + 208 + 24], 1) << "administrator rights";
  EXPECT_EQ(Field(OleStream(db, "Note_DBVer"), 0, 100), "1.53 BETA");
  // The group stream must be exactly four zero bytes.
  EXPECT_EQ(OleStream(db, "GroupStore/Groups"), (std::vector<uint8_t>{0, 0, 0, 0}));
  // gsf is a second, separate reader. Its listing must name each top-level element.
  auto [gsf_code, listing] = RunProgram("/usr/bin/gsf", {"list", db}, machine_.root());
  EXPECT_EQ(gsf_code, 0);
  for (const char* element : {"Note_DBVer", "GroupStore", "NoteClStore", "NoteArchive"})
    EXPECT_NE(listing.find(element), std::string::npos) << listing;
}

// Every start says that the default administrator still has the default
// password, until an administrator changes it.
TEST_F(ServiceTest, EveryStartWarnsOfTheDefaultPasswordUntilItIsChanged) {
  Register();
  // Inside the lambda, ASSERT ends only the lambda. A start that never signals still gets SIGTERM
  // skipped and returns to the test.
  auto start_and_stop = [this] {
    ChildProcess service(kService, {}, {}, machine_.root());
    ASSERT_TRUE(WaitFor([] { return platform::MachineEvent::Exists(kServiceStartedEvent); })) << service.Stderr();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
  };
  auto count = [this](const std::string& line) {
    const std::string log = Log();
    size_t n = 0;
    // Counts occurrences that do not overlap, resuming the search after each match.
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size()) ++n;
    return n;
  };
  const std::string warning =
      " [Run()] WARNING: the administrator Administrator on machine testpc still has the default password; change "
      "it with Quilladmin.\r\n";
  const std::string started = " ---------------- Starting Quillet service -------------\r\n";

  start_and_stop();
  start_and_stop();
  EXPECT_EQ(count(started), 2u);
  EXPECT_EQ(count(warning), 2u) << Log();

  {
    // The closing brace destroys db before the next start, so the service does not open the
    // database while the test still holds it.
    CServerStorage db;  // the service's database, while the service is stopped
    ASSERT_TRUE(db.InitStorage(kMaxUsers));
    ClientRecord admin;
    ASSERT_EQ(db.clients().FindNoteClient("Administrator", "testpc", &admin), CNoteClientList::kClientOk);
    // The new password is stored in the service's encrypted form, because a plain string would not
    // be what the service compares.
    admin.set_password(EncryptPassword("not the default"));
    ASSERT_EQ(db.clients().UpdateNoteClient("Administrator", "testpc", admin), CNoteClientList::kClientOk);
  }
  start_and_stop();
  EXPECT_EQ(count(started), 3u);
  // The third start logs its start line but adds no warning, so starts reach 3 while warnings stay
  // at 2.
  EXPECT_EQ(count(warning), 2u) << Log();
}

// Receives the notify protocol's datagrams as systemd would.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    // Each recv returns one whole datagram, matching the notify protocol's one message per
    // datagram.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds. The zeroed address keeps the name
    // NUL-terminated, and a longer path is cut short.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A 20-second receive timeout lets Next return "<timeout>" instead of blocking a test forever.
    timeval tv{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~NotifySocket() { close(fd_); }
  std::string Next() {
    char buf[512];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // Both a timeout and an error give "<timeout>". Data beyond 512 bytes in one datagram is lost.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<timeout>";
  }

 private:
  std::string path_;
  int fd_;
};

TEST_F(ServiceTest, UnderTheServiceManagerItReportsItsStates) {
  Register();
  NotifySocket notify(machine_.root() + "/notify");
  // The socket is bound before the service starts, so no notification sent during startup is lost.
  ChildProcess service(kService, {}, {"NOTIFY_SOCKET=" + machine_.root() + "/notify"}, machine_.root());
  // The states must arrive in exactly this order: Starting twice, then readiness with Running,
  // then Stopping and Stopped after SIGTERM.
  EXPECT_EQ(notify.Next(), "STATUS=Starting");
  EXPECT_EQ(notify.Next(), "STATUS=Starting");
  EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");
  ASSERT_TRUE(WaitFor([] { return platform::MachineEvent::Exists(kServiceStartedEvent); }));
  service.Signal(SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(notify.Next(), "STATUS=Stopped");
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_EQ(service.Stdout(), "") << "events go to the system log under the service manager";
}

}  // namespace
