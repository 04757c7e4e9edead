// The server's settings: one registry key, read when a value is needed, with
// the defaults and write-backs every server part relies on.
//
// Reading rules: a number is 4 bytes and reads as -1 when missing or
// unreadable (so a stored 0xFFFFFFFF counts as missing). A flag whose default
// is off is on only at exactly 1; a flag whose default is on is on when
// missing or exactly 1. A port is the low 16 bits, 0xFFFF meaning missing. A
// text ends at its first zero byte and is empty when missing or longer than
// its buffer. Each single value is read and written through a full-access
// open that creates the key; a write that fails is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/fixed_record.h"
#include "shared/config/network_defaults.h"
#include "shared/config/registry_keys.h"
#include "shared/records/note_server_records.h"
#include "shared/system_limits.h"

namespace server_value {
using service_value::kGroupSrvStg;
constexpr char kServerConfig[] = "ServerConfig";
constexpr char kConnPortNum[] = "ConnPortNum";
constexpr char kMCastPortNum[] = "MCastPortNum";
constexpr char kUDPortNum[] = "UDPortNum";
constexpr char kQuilletClientPortNum[] = "QuilletClientPortNum";
constexpr char kNetworkInterface[] = "Network_Interface";
constexpr char kLogFilePath[] = "LogFilePath";
constexpr char kVerboseLog[] = "VerboseLog";
constexpr char kUserAutoAdd[] = "UserAutoAdd";
constexpr char kDefBeepOnNew[] = "Def_BeepOnNew";
constexpr char kDefAlwaysOnTop[] = "Def_AlwaysOnTop";
constexpr char kDefStartInQuietMode[] = "Def_StartInQuietMode";
constexpr char kDefGotoTopOnNew[] = "Def_GotoTopOnNew";
constexpr char kDefCanChangePrefs[] = "Def_CanChangePrefs";
constexpr char kDefCanViewAllGroups[] = "Def_CanViewAllGroups";
constexpr char kMaxArchNotes[] = "MaxArchNotes";
constexpr char kAnonymousPosts[] = "AnonymousPosts";
// On (the default): a note to a known user who is not logged in is archived
// for the user's next login; off: refused like one to an unknown user.
constexpr char kKeepNotesForAway[] = "KeepNotesForAway";
}  // namespace server_value

// Buffer sizes of the text values (characters + terminating zero).
constexpr size_t kStoragePathSize = service_value::kGroupSrvStgSize;
constexpr size_t kInterfaceSize = 200;
constexpr size_t kLogFilePathSize = 261;

constexpr uint32_t kDefaultMaxArchNotes = kMaxArchivedNotes;
constexpr char kDatabaseFileName[] = "QuilletDB.QL";

// The server-information record `ServerConfig` (95 bytes).
class ServerInfoRecord : public platform::FixedRecord<95> {
 public:
  static constexpr size_t kAddressOffset = 0, kAddressSize = 26;
  static constexpr size_t kMachineOffset = 26, kMachineSize = 41;
  static constexpr size_t kMCastOffset = 67, kMCastSize = 26;
  static constexpr size_t kHopsOffset = 93;

  std::string address() const { return Text(kAddressOffset, kAddressSize); }
  std::string machine_name() const { return Text(kMachineOffset, kMachineSize); }
  std::string mcast_address() const { return Text(kMCastOffset, kMCastSize); }
  uint16_t hops() const { return U16(kHopsOffset); }
  void set_address(const std::string& text) { SetText(kAddressOffset, kAddressSize, text); }
  void set_machine_name(const std::string& text) { SetText(kMachineOffset, kMachineSize, text); }
  void set_mcast_address(const std::string& text) { SetText(kMCastOffset, kMCastSize, text); }
  void set_hops(uint16_t hops) { SetU16(kHopsOffset, hops); }
};

class CServerConfig {
 public:
  static constexpr const char* kKey = kServiceKey;

  static int32_t ReadNumber(const char* name);
  static bool ReadFlag(const char* name, bool default_on);
  // The low 16 bits of the number; 0xFFFF when missing.
  static uint16_t ReadPort(const char* name);
  static std::string ReadText(const char* name, size_t buffer_size);
  static void WriteNumber(const char* name, uint32_t value);
  static void WriteFlag(const char* name, bool on) { WriteNumber(name, on ? 1 : 0); }
  static void WriteText(const char* name, const std::string& text);

  // Reads the record through a read-only open: false when the key or the
  // value is missing or longer than the record.
  static bool ReadServerInfo(ServerInfoRecord* record);
  static void WriteServerInfo(const ServerInfoRecord& record);

  // The folder that stands in for the service's own: the machine root.
  static std::string ServiceFolder();
  // GroupSrvStg; when missing, the service folder's "QuilletDB.QL", which is
  // written back at once.
  static std::string StoragePath();
  // MaxArchNotes; when missing, 3000, which is written back at once.
  static uint32_t MaxArchNotes();

  // The network values read at network start. Ports present replace the
  // defaults; when any port was missing, all four are written back (each
  // only if non-zero). The hop count and (when not empty) the multicast group
  // come from the stored record (50 and 225.45.235.34 when it cannot be read).
  static NetworkSettings ReadNetworkSettings();

  // Rebuilds the record at service start: the interface address (or, when
  // that is empty or 0, the first address `resolve` gives for the computer
  // name) and the computer name are fresh; the multicast address and hop
  // count keep what was stored (defaults when empty or 0).
  static void RebuildServerInfo(const std::function<std::optional<uint32_t>(const std::string&)>& resolve);

  // The preferences as their values read, each with its default; the
  // multicast address from the record (empty when it cannot be read).
  static GrpServerPrefs ReadServerPrefs();
  // Stores the multicast address in the record and the other preferences in
  // their values. Applying the archive limit and committing are the caller's.
  static void WriteServerPrefs(const GrpServerPrefs& prefs);
};
