// Installing and removing a service: a systemd unit file.
//
// The unit folder is /etc/systemd/system, or $QUILLET_ROOT/systemd when
// QUILLET_ROOT is set (a test or demo machine; its unit passes QUILLET_ROOT
// on to the service). Only for the real folder is systemd itself told
// (daemon-reload, enable, stop, disable), when it runs.
//
// A unit that a package ships (in /lib/systemd/system or /usr/lib/systemd/
// system; $QUILLET_ROOT/lib/systemd/system on a test machine) belongs to the
// package manager and the administrator: installing or removing the service
// then leaves every unit file and its enablement alone.
#pragma once

#include <string>

namespace platform {

struct ServiceDefinition {
  std::string name;          // unit name without ".service"
  std::string display_name;  // the unit's Description
  std::string binary_path;   // ExecStart
  bool auto_start = true;    // WantedBy=multi-user.target, enabled at install
};

enum class ScmResult {
  kOk,
  kCannotOpenManager,  // the unit folder cannot be made or written
  kCannotCreate,       // the unit file cannot be written
  kCannotOpenService,  // the unit file cannot be read
  kCannotDelete,       // the unit file cannot be removed
};

std::string ServiceUnitPath(const std::string& name);
// True when a package ships a unit of this name.
bool IsServicePackaged(const std::string& name);
bool IsServiceInstalled(const std::string& name);
// REQUIRES: !IsServiceInstalled(def.name).
ScmResult InstallService(const ServiceDefinition& def);
// Stops the service when systemd runs it, then removes its unit.
// REQUIRES: IsServiceInstalled(name).
ScmResult UninstallService(const std::string& name);

}  // namespace platform
