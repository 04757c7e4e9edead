// The client machine's configuration: the values under its Client key, with
// the defaults and write-backs Quillcore relies on. Quillcore reads them; the
// desktop, Quilladmin, quillcmd and Quilltool read and set theirs through
// here too, so each value has one reading rule. Numbers, texts and ports
// follow the registry value rules of shared/config; the server's network
// information `ServerCtrlInfo` is a SrvInfo record read through a read-only
// open and written whole.
#pragma once

#include <cstdint>
#include <string>

#include "shared/config/network_defaults.h"
#include "shared/config/registry_keys.h"
#include "shared/config/registry_values.h"
#include "shared/records/note_server_records.h"

class CClientSettings {
 public:
  static constexpr const char* kKey = kClientKey;

  static const CRegistryValues& Values();

  static std::string ServerName();     // "" when missing
  static void SetServerName(const std::string& name);
  static std::string NetInterface();   // "" when missing
  static std::string LogFile();        // "" when missing: no engine log
  static bool LogVerbose();            // only at exactly 1
  // The low 16 bits of ClientUDP_PN; CRegistryValues::kPortMissing when missing.
  static uint16_t ClientUdpPort();
  static void WritePort(const char* name, uint16_t port);

  // False when the key or the value is missing.
  static bool ReadServerInfo(SrvInfo* info);
  static void WriteServerInfo(const SrvInfo& info);

  // The network object's values: the four ports (when any is missing, its
  // default is used and all four are written back) and the interface. With
  // server_info, the group and time to live of the stored server
  // information replace the defaults when it has them.
  static NetworkSettings ReadNetworkSettings(bool server_info);
};
