// Test support: a simulated LAN of machines for end-to-end tests. This test
// process's network (one of its own, from in-private-network) holds the
// bridge "qlan" and is the LAN's first machine, 10.77.0.1, whose machine root
// is the test's own. Every other machine is a network namespace plugged into
// the bridge, with its own address (10.77.0.2, .3, ... in the order given),
// computer name, user and machine root; programs run there in its network
// with its environment. A hosts file names every machine. Every machine has
// the network settings of the server's package (Fast Open served). Multicast
// crosses the bridge as on a real LAN. Everything ends with the object.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"

namespace quillet::testing {

struct LanMachine {
  std::string name;  // computer name and host name
  std::string user;
  std::string address;  // dotted IPv4
  std::string root;     // machine root (QUILLET_ROOT)
  pid_t holder = -1;    // the process that keeps its network alive

  std::string NetNamespace() const { return "/proc/" + std::to_string(holder) + "/ns/net"; }
  std::vector<std::string> Env() const {
    return {"QUILLET_ROOT=" + root, "QUILLET_COMPUTERNAME=" + name, "QUILLET_USERNAME=" + user};
  }
};

class TestLan {
 public:
  static constexpr char kHereAddress[] = "10.77.0.1";

  // here: the host name of this process's machine; machines: {computer
  // name, user} of each other machine. error() tells what failed, if any.
  TestLan(const std::string& here, const std::vector<std::pair<std::string, std::string>>& machines);
  ~TestLan();
  TestLan(const TestLan&) = delete;
  TestLan& operator=(const TestLan&) = delete;

  const std::string& error() const { return error_; }
  const LanMachine& Machine(const std::string& name) const { return machines_.at(name); }

  // Adds addresses (within 10.77.0.0/16) to a machine's interface (this
  // process's own when named so), so that one machine can stand for many.
  // The other machines reach this process's added addresses through its
  // first one: the system's neighbour table is shared by every network of
  // the host (1024 entries), and a crowd of 500 neighbours in each of two
  // tests running side by side would fill it, so that datagrams, multicast
  // ones too, were dropped for want of an entry.
  bool AddAddresses(const std::string& machine, const std::vector<std::string>& addresses);

  // Starts a program of the system (a name in the build's program folder,
  // or a path) on a machine, with extra "NAME=value" environment entries.
  // On this process's own machine it runs in this process's environment.
  std::unique_ptr<platform::testing::ChildProcess> Start(const std::string& machine, const std::string& program,
                                      const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Runs a program on a machine to its end: exit code (-1000 when it did
  // not end in time) and standard output.
  std::pair<int, std::string> Run(const std::string& machine, const std::string& program,
                                  const std::vector<std::string>& args);

  // Quillet Service on a machine: registered once, started (with extra
  // "NAME=value" environment entries), and running once it says so.
  // StopService ends it with SIGTERM and gives its exit code; KillService
  // ends it with SIGKILL, as a crash would.
  bool StartService(const std::string& machine, const std::vector<std::string>& env = {});
  std::optional<int> StopService();
  void KillService();
  platform::testing::ChildProcess* Service() { return service_.get(); }

  // A client machine as the package leaves it: Quillcore registered, and
  // the server named (no server name: the client searches).
  bool SetUpClient(const std::string& machine, const std::string& server = "");
  // Stores a value under a key of the machine's HKLM with quillreg; type is
  // REG_SZ or REG_DWORD.
  bool SetValue(const std::string& machine, const std::string& key, const std::string& name, const std::string& type,
                const std::string& data);

  static std::string Program(const std::string& name);

 private:
  bool Ip(const std::string& net_namespace, const std::vector<std::string>& commands);
  bool PackageSettings(const std::string& net_namespace);
  // Runs a system tool in the given network (or this process's own); its
  // complaint becomes error() when it fails.
  bool Tool(const std::string& program, const std::vector<std::string>& args, const std::string& net_namespace);
  bool AddMachine(const std::string& name, const std::string& user, const std::string& address);

  std::string error_;
  std::string dir_;
  std::string here_;
  std::vector<std::string> routes_here_;  // `ip route` commands for the addresses added here
  std::map<std::string, LanMachine> machines_;
  std::unique_ptr<platform::testing::ChildProcess> service_;
  bool registered_ = false;
};

}  // namespace quillet::testing
