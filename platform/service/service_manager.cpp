#include "platform/service/service_manager.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/machine.h"

namespace platform {
namespace {

std::string UnitFolder() {
  return HasPrivateMachineRoot() ? MachineRoot() + "/systemd" : "/etc/systemd/system";
}

// systemd is told only about units in its own folder, and only when it runs.
bool SystemdManagesUnits() {
  struct stat st{};
  return !HasPrivateMachineRoot() && stat("/run/systemd/system", &st) == 0;
}

void Systemctl(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("systemctl"), const_cast<char*>("--quiet")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("systemctl", argv.data());
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

}  // namespace

std::string ServiceUnitPath(const std::string& name) { return UnitFolder() + "/" + name + ".service"; }

bool IsServicePackaged(const std::string& name) {
  const std::vector<std::string> folders =
      HasPrivateMachineRoot() ? std::vector<std::string>{MachineRoot() + "/lib/systemd/system"}
                              : std::vector<std::string>{"/lib/systemd/system", "/usr/lib/systemd/system"};
  struct stat st{};
  for (const std::string& folder : folders)
    if (stat((folder + "/" + name + ".service").c_str(), &st) == 0) return true;
  return false;
}

bool IsServiceInstalled(const std::string& name) {
  struct stat st{};
  return stat(ServiceUnitPath(name).c_str(), &st) == 0;
}

ScmResult InstallService(const ServiceDefinition& def) {
  if (!MakeDirectories(UnitFolder()) || access(UnitFolder().c_str(), W_OK) != 0)
    return ScmResult::kCannotOpenManager;
  std::ofstream unit(ServiceUnitPath(def.name), std::ios::trunc);
  unit << "[Unit]\n"
       << "Description=" << def.display_name << "\n"
       << "Wants=network-online.target\n"
       << "After=network-online.target\n"
       // A service that cannot start (a damaged database) is not started
       // again for ever: after five failed starts in two minutes it stays
       // failed until an administrator starts it.
       << "StartLimitIntervalSec=120\n"
       << "StartLimitBurst=5\n\n"
       << "[Service]\n"
       << "Type=notify\n";
  if (HasPrivateMachineRoot()) unit << "Environment=QUILLET_ROOT=" << MachineRoot() << "\n";
  unit << "ExecStart=" << def.binary_path << "\n"
       << "Restart=on-failure\n"
       // A service whose network is not up yet tries again a while later
       // rather than failing for good after a burst of quick restarts.
       << "RestartSec=5\n";
  if (def.auto_start) unit << "\n[Install]\nWantedBy=multi-user.target\n";
  unit.close();
  if (!unit) return ScmResult::kCannotCreate;
  if (SystemdManagesUnits()) {
    Systemctl({"daemon-reload"});
    if (def.auto_start) Systemctl({"enable", def.name + ".service"});
  }
  return ScmResult::kOk;
}

ScmResult UninstallService(const std::string& name) {
  if (access(UnitFolder().c_str(), W_OK) != 0) return ScmResult::kCannotOpenManager;
  if (access(ServiceUnitPath(name).c_str(), R_OK) != 0) return ScmResult::kCannotOpenService;
  if (SystemdManagesUnits()) Systemctl({"disable", "--now", name + ".service"});
  if (unlink(ServiceUnitPath(name).c_str()) != 0) return ScmResult::kCannotDelete;
  if (SystemdManagesUnits()) Systemctl({"daemon-reload"});
  return ScmResult::kOk;
}

}  // namespace platform
