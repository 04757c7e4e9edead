// The machine and the user a program runs for.
//
// One machine is one root folder: QUILLET_ROOT when set, else /var/lib/quillet.
// It holds the machine hive, the named kernel objects and, when set, the
// service unit folder. Tests and the demo give each simulated machine its own.
#pragma once

#include <string>

namespace platform {

// The machine root folder, without a trailing '/'. Read from the environment
// at each call, so a process may switch machines between calls.
std::string MachineRoot();

// The folder a service keeps its files in: the state folder the service
// manager made for it (the first of STATE_DIRECTORY's folders, set by
// systemd for a unit with StateDirectory=), else the machine root.
std::string ServiceStateFolder();

// True when QUILLET_ROOT names the machine root (a test or demo machine).
bool HasPrivateMachineRoot();

// The computer name: QUILLET_COMPUTERNAME, else the first label of the host
// name.
std::string ComputerName();

// The logged-on user's name: QUILLET_USERNAME, else the account name of the
// real user id.
std::string UserName();

// Full path of the running program.
std::string ModulePath();

// Creates a folder and its parents (mode 0755). Returns false if it does not
// exist afterwards.
bool MakeDirectories(const std::string& path);

}  // namespace platform
