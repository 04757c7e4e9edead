/*
 * Builds the simulated LAN and takes it down again. The constructor makes a temporary folder and a
 * bridge holding this process's address, then applies the package's sysctl settings. It then plugs
 * in each machine as a veth pair whose inner end lives in a namespace kept alive by a holder
 * process, and last installs a hosts file naming every machine. Every ip and sysctl run goes
 * through Tool, which records a failing tool's complaint in error_, and the constructor may
 * overwrite it with a message of its own. The service is a single child in service_, registered
 * once before its first start; the destructor stops it before killing holders, deleting the bridge
 * and removing the folder.
 */
#include "tests/support/test_lan.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/testing/hosts_file.h"
#include "shared/config/registry_keys.h"

namespace quillet::testing {
namespace {

using platform::testing::ChildProcess;
using platform::testing::UseHostsFile;
using platform::testing::WaitFor;

const char kIp[] = "/usr/sbin/ip";
const char kSysctl[] = "/usr/sbin/sysctl";

// A machine's link address follows from its IP address.
std::string LinkAddress(const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  char mac[18];
  std::snprintf(mac, sizeof mac, "02:51:%02x:%02x:%02x:%02x", a & 255, b & 255, c & 255, d & 255);
  return mac;
}

// A process in a network namespace of its own, doing nothing but keeping
// it alive until it is killed (or this process ends).
pid_t StartHolder() {
  // The pipe makes the parent wait until the child has its own network, because callers reach that
  // network through /proc/<pid>/ns/net and would otherwise reach this process's network instead.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The holder dies with this process; the ready byte is only written once both calls have
    // succeeded.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || unshare(CLONE_NEWNET) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    // The holder does nothing else; it lives only to keep the namespace in use.
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  // A failed fork gives -1, and a child that exited before writing makes read return 0, so both
  // count as failure.
  bool ok = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  // A holder that did not report ready is killed and reaped, so none is left behind.
  if (!ok && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace

TestLan::TestLan(const std::string& here, const std::vector<std::pair<std::string, std::string>>& machines) {
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the folder's name.
  char pattern[] = "/tmp/quillet-lan-XXXXXX";
  if (!mkdtemp(pattern)) {
    error_ = "no folder for the LAN";
    return;
  }
  dir_ = pattern;
  here_ = here;
  // The hosts file starts with this process's machine; the others are appended as they are plugged
  // in.
  std::string hosts = std::string(kHereAddress) + " " + here + "\n";
  if (!Ip("", {"link add qlan address " + LinkAddress(kHereAddress) + " type bridge mcast_snooping 0",
               "link set qlan up multicast on", "addr add " + std::string(kHereAddress) + "/16 dev qlan",
               "route replace 224.0.0.0/4 dev qlan"})) {
    error_ = "the bridge could not be made (run as root in a network of the test's own)";
    return;
  }
  // On failure error_ keeps sysctl's own complaint.
  if (!PackageSettings("")) return;
  // Addresses start at .2 because .1 is this process's machine.
  int n = 2;
  for (const auto& [name, user] : machines) {
    std::string address = "10.77.0." + std::to_string(n++);
    if (!AddMachine(name, user, address)) {
      error_ = "machine " + name + " could not be plugged in";
      return;
    }
    hosts += address + " " + name + "\n";
  }
  if (!UseHostsFile(hosts)) error_ = "no hosts file of the test's own";
}

TestLan::~TestLan() {
  // The service is stopped while the machines' networks still exist.
  if (service_) StopService();
  for (auto& [name, machine] : machines_) {
    // Killing each holder releases its namespace; waitpid reaps it.
    kill(machine.holder, SIGKILL);
    waitpid(machine.holder, nullptr, 0);
  }
  // This runs before the folder is removed, because Ip writes its batch file there.
  Ip("", {"link del qlan"});
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool TestLan::AddMachine(const std::string& name, const std::string& user, const std::string& address) {
  // Each machine's root is a folder named after it inside the LAN's folder.
  LanMachine machine{name, user, address, dir_ + "/" + name};
  std::filesystem::create_directories(machine.root);
  machine.holder = StartHolder();
  if (machine.holder < 0) return false;
  // The machine is stored before the ip commands run, so a failure still leaves its holder for the
  // destructor to kill, and the map's size names the link: ql1 for the first machine, ql2 for the
  // second.
  machines_[name] = machine;
  const std::string link = "ql" + std::to_string(machines_.size());
  // The pair's outer end stays here and joins the bridge; its peer, named eth0 and given the
  // derived link address, moves into the holder's namespace.
  return Ip("", {"link add " + link + " type veth peer name eth0 address " + LinkAddress(address) + " netns " +
                     std::to_string(machine.holder),
                 "link set " + link + " master qlan up"}) &&
         Ip(machine.NetNamespace(), {"link set lo up multicast on", "addr add " + address + "/16 dev eth0",
                                     "link set eth0 up multicast on", "route add 224.0.0.0/4 dev eth0"}) &&
         PackageSettings(machine.NetNamespace()) &&
         (routes_here_.empty() || Ip(machine.NetNamespace(), routes_here_));
}

bool TestLan::AddAddresses(const std::string& machine, const std::vector<std::string>& addresses) {
  // The machine is compared with the host name given to the constructor.
  const bool here = machine == here_;
  std::vector<std::string> commands, routes;
  for (const std::string& address : addresses) {
    commands.push_back("addr add " + address + "/16 dev " + (here ? "qlan" : "eth0"));
    routes.push_back("route add " + address + "/32 via " + kHereAddress + " dev eth0");
  }
  // Machine() uses map::at, so an unknown machine name throws std::out_of_range.
  if (!Ip(here ? "" : Machine(machine).NetNamespace(), commands)) return false;
  if (!here) return true;
  // Kept so that machines plugged in later receive the same routes in AddMachine.
  routes_here_.insert(routes_here_.end(), routes.begin(), routes.end());
  for (const auto& [name, other] : machines_)
    if (!Ip(other.NetNamespace(), routes)) return false;
  return true;
}

// One `ip -batch` run, in the given network or this process's own.
bool TestLan::Ip(const std::string& net_namespace, const std::vector<std::string>& commands) {
  // A single batch file is rewritten on every call; the inner block closes it before ip reads it.
  const std::string batch = dir_ + "/ip-batch";
  {
    std::ofstream out(batch);
    for (const std::string& command : commands) out << command << "\n";
  }
  return Tool(kIp, {"-batch", batch}, net_namespace);
}

bool TestLan::PackageSettings(const std::string& net_namespace) {
  return Tool(kSysctl, {"-q", "-p", QUILLET_SERVER_SYSCTL}, net_namespace);
}

bool TestLan::Tool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& net_namespace) {
  ChildProcess tool(program, args, {}, dir_, net_namespace);
  std::optional<int> code = tool.Wait();
  // A tool that gives no exit code (nullopt) compares unequal to 0, so it also counts as a
  // failure.
  if (code != 0) error_ = std::filesystem::path(program).filename().string() + ": " + tool.Stderr();
  return code == 0;
}

std::string TestLan::Program(const std::string& name) {
  // A bare name such as "quillet-service" resolves to the build's program folder; anything with a
  // slash is used as given.
  return name.find('/') == std::string::npos ? std::string(QUILLET_BIN_DIR) + "/" + name : name;
}

std::unique_ptr<ChildProcess> TestLan::Start(const std::string& machine, const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& env) {
  // On this process's machine there is no machine environment; the program works in the LAN's
  // folder and in this network.
  if (machine == here_) return std::make_unique<ChildProcess>(Program(program), args, env, dir_);
  const LanMachine& m = Machine(machine);
  std::vector<std::string> environment = m.Env();
  // Extra entries come after the machine's own.
  environment.insert(environment.end(), env.begin(), env.end());
  return std::make_unique<ChildProcess>(Program(program), args, environment, m.root, m.NetNamespace());
}

std::pair<int, std::string> TestLan::Run(const std::string& machine, const std::string& program,
                                         const std::vector<std::string>& args) {
  std::unique_ptr<ChildProcess> child = Start(machine, program, args);
  std::optional<int> code = child->Wait();
  // -1000 stands for no exit code from Wait.
  return {code.value_or(-1000), child->Stdout()};
}

bool TestLan::StartService(const std::string& machine, const std::vector<std::string>& env) {
  // Registration happens once per LAN; a failed attempt leaves registered_ false, so the next
  // start tries again.
  if (!registered_) {
    auto [code, out] = Run(machine, "quillet-service", {"-RegServer"});
    if (code != 0) return false;
    registered_ = true;
  }
  service_ = Start(machine, "quillet-service", {}, env);
  // Success depends on the service printing "Service started" on its standard output.
  return WaitFor([&] { return service_->Stdout().find("Service started") != std::string::npos; });
}

std::optional<int> TestLan::StopService() {
  if (!service_) return std::nullopt;
  // A service a test has stopped already is not signalled again.
  if (!service_->Wait(std::chrono::milliseconds(0))) service_->Signal(SIGTERM);
  // service_ is dropped whether or not the service ended within 30 seconds; nullopt then reports
  // that it did not.
  std::optional<int> code = service_->Wait(std::chrono::seconds(30));
  service_.reset();
  return code;
}

void TestLan::KillService() {
  if (!service_) return;
  service_->Signal(SIGKILL);
  service_->Wait();
  service_.reset();
}

bool TestLan::SetUpClient(const std::string& machine, const std::string& server) {
  // The server name is only stored when one is given and registration succeeded.
  if (Run(machine, "quillreg", {"regsvr", QUILLCORE_LIBRARY}).first != 0) return false;
  return server.empty() || SetValue(machine, kClientKey, "quillServer_Name", "REG_SZ", server);
}

bool TestLan::SetValue(const std::string& machine, const std::string& key, const std::string& name,
                       const std::string& type, const std::string& data) {
  // /f overwrites an existing value; the key is placed under HKLM.
  return Run(machine, "quillreg", {"add", "HKLM\\" + key, "/v", name, "/t", type, "/d", data, "/f"}).first == 0;
}

}  // namespace quillet::testing
