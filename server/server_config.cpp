/*
 * Keeps the server's settings in one registry key, reached through a single CRegistryValues bound
 * to CServerConfig::kKey that every method here uses. The raw readers and writers pass straight to
 * it. StoragePath and MaxArchNotes store their default when a value is missing.
 * ReadNetworkSettings and RebuildServerInfo combine single values with the 95-byte
 * ServerInfoRecord. The two preference methods map GrpServerPrefs fields onto flags, one number
 * and the record's multicast address.
 */
#include "server/server_config.h"

#include "platform/machine.h"
#include "platform/net/ipv4.h"
#include "shared/config/registry_values.h"

namespace {

// Being constexpr, it is constant-initialized, so it can be used before any dynamic initializer
// runs.
constexpr CRegistryValues kValues(CServerConfig::kKey);

}  // namespace

int32_t CServerConfig::ReadNumber(const char* name) { return kValues.ReadNumber(name); }

bool CServerConfig::ReadFlag(const char* name, bool default_on) {
  // A missing value reads as -1, so the flag is on when default_on is true and off when it is
  // false. A stored 2 is off under either default, because only exactly 1 counts as on.
  int32_t n = ReadNumber(name);
  return n == 1 || (default_on && n == -1);
}

uint16_t CServerConfig::ReadPort(const char* name) { return kValues.ReadPort(name); }

std::string CServerConfig::ReadText(const char* name, size_t buffer_size) {
  return kValues.ReadText(name, buffer_size);
}

void CServerConfig::WriteNumber(const char* name, uint32_t value) { kValues.WriteNumber(name, value); }

void CServerConfig::WriteText(const char* name, const std::string& text) { kValues.WriteText(name, text); }

bool CServerConfig::ReadServerInfo(ServerInfoRecord* record) {
  return kValues.ReadRecord(server_value::kServerConfig, record);
}

void CServerConfig::WriteServerInfo(const ServerInfoRecord& record) {
  kValues.WriteRecord(server_value::kServerConfig, record.bytes());
}

std::string CServerConfig::ServiceFolder() { return platform::ServiceStateFolder(); }

std::string CServerConfig::StoragePath() {
  // A path too long for kStoragePathSize also reads as empty, so it is replaced by the default and
  // overwritten, the same as a missing one.
  std::string path = ReadText(server_value::kGroupSrvStg, kStoragePathSize);
  if (path.empty()) {
    path = ServiceFolder() + "/" + kDatabaseFileName;
    WriteText(server_value::kGroupSrvStg, path);
  }
  return path;
}

uint32_t CServerConfig::MaxArchNotes() {
  int32_t n = ReadNumber(server_value::kMaxArchNotes);
  // Only -1 means missing. A stored 0 is returned as a limit of 0, and any other negative number
  // wraps: -2 becomes 4294967294.
  if (n != -1) return static_cast<uint32_t>(n);
  WriteNumber(server_value::kMaxArchNotes, kDefaultMaxArchNotes);
  return kDefaultMaxArchNotes;
}

NetworkSettings CServerConfig::ReadNetworkSettings() {
  NetworkSettings net;
  const CRegistryValues::PortValue ports[] = {{server_value::kConnPortNum, &net.conn_port},
                                              {server_value::kMCastPortNum, &net.mcast_port},
                                              {server_value::kUDPortNum, &net.udp_port},
                                              {server_value::kQuilletClientPortNum, &net.client_port}};
  kValues.ReadPorts(ports);
  net.interface_address = ReadText(server_value::kNetworkInterface, kInterfaceSize);
  ServerInfoRecord record;
  // When the record can't be read, the hop count and group keep the NetworkSettings defaults. When
  // it can be read, a stored hop count of 0 is copied as 0, while an empty multicast address still
  // leaves the default group.
  if (ReadServerInfo(&record)) {
    net.mcast_hops = record.hops();
    if (!record.mcast_address().empty()) net.mcast_group = record.mcast_address();
  }
  return net;
}

void CServerConfig::RebuildServerInfo(
    const std::function<std::optional<uint32_t>(const std::string&)>& resolve) {
  ServerInfoRecord record;
  ReadServerInfo(&record);
  record.set_address(ReadText(server_value::kNetworkInterface, kInterfaceSize));
  std::string machine = platform::ComputerName();
  if (record.address().empty() || platform::InetAddr(record.address()) == 0) {
    std::optional<uint32_t> resolved = resolve(machine);
    record.set_address(resolved ? platform::FormatIPv4(*resolved) : std::string());
  }
  record.set_machine_name(machine);
  if (record.hops() == 0) record.set_hops(kDefaultMCastHops);
  if (record.mcast_address().empty()) record.set_mcast_address(kDefaultMCastAddr);
  WriteServerInfo(record);
}

GrpServerPrefs CServerConfig::ReadServerPrefs() {
  namespace v = server_value;
  GrpServerPrefs prefs;
  ServerInfoRecord record;
  if (ReadServerInfo(&record)) prefs.set_szMCastAddr(record.mcast_address());
  prefs.set_bAutoAdd(ReadFlag(v::kUserAutoAdd, true));
  // MaxArchNotes may store 3000, so reading the preferences can create that value. The flags
  // themselves are only read here.
  prefs.set_dwMaxNoteArch(MaxArchNotes());
  prefs.set_bUDef_CanChangePrefs(ReadFlag(v::kDefCanChangePrefs, true));
  prefs.set_bUDef_BeepOnNew(ReadFlag(v::kDefBeepOnNew, true));
  prefs.set_bUDef_StartQuietMode(ReadFlag(v::kDefStartInQuietMode, false));
  prefs.set_bUDef_OnTopNewNote(ReadFlag(v::kDefGotoTopOnNew, true));
  prefs.set_bUDef_AlwaysOnTop(ReadFlag(v::kDefAlwaysOnTop, false));
  prefs.set_bUDef_CanViewAllGroups(ReadFlag(v::kDefCanViewAllGroups, true));
  return prefs;
}

void CServerConfig::WriteServerPrefs(const GrpServerPrefs& prefs) {
  namespace v = server_value;
  ServerInfoRecord record;
  // The stored record is read first so that only its multicast address changes; the address,
  // machine name and hops are written back as they were.
  ReadServerInfo(&record);
  record.set_mcast_address(prefs.szMCastAddr());
  WriteServerInfo(record);
  // Each field is reduced to 0 or 1 by != 0, so a value of 2 set in prefs is stored as 1 and read
  // back as on.
  WriteFlag(v::kDefBeepOnNew, prefs.bUDef_BeepOnNew() != 0);
  WriteFlag(v::kDefStartInQuietMode, prefs.bUDef_StartQuietMode() != 0);
  WriteFlag(v::kDefGotoTopOnNew, prefs.bUDef_OnTopNewNote() != 0);
  WriteFlag(v::kDefAlwaysOnTop, prefs.bUDef_AlwaysOnTop() != 0);
  WriteFlag(v::kUserAutoAdd, prefs.bAutoAdd() != 0);
  WriteFlag(v::kDefCanChangePrefs, prefs.bUDef_CanChangePrefs() != 0);
  WriteFlag(v::kDefCanViewAllGroups, prefs.bUDef_CanViewAllGroups() != 0);
  WriteNumber(v::kMaxArchNotes, prefs.dwMaxNoteArch());
}
