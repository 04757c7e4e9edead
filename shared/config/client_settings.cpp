/*
 * Serves the client settings through one constexpr CRegistryValues bound to the Client key, which
 * every accessor reaches through Values(). Texts are read with a fixed size limit per value, ports
 * as 16-bit numbers and the server information as a whole record. ReadNetworkSettings gathers the
 * four ports, the interface text and, when asked, the stored multicast group and hops.
 */
#include "shared/config/client_settings.h"

const CRegistryValues& CClientSettings::Values() {
  static constexpr CRegistryValues values(kKey);
  return values;
}

std::string CClientSettings::ServerName() { return Values().ReadText(client_value::kServerName, client_value::kServerNameSize); }

void CClientSettings::SetServerName(const std::string& name) { Values().WriteText(client_value::kServerName, name); }

std::string CClientSettings::NetInterface() {
  return Values().ReadText(client_value::kNetInterface, client_value::kNetInterfaceSize);
}

std::string CClientSettings::LogFile() { return Values().ReadText(client_value::kLogFile, client_value::kLogFileSize); }

bool CClientSettings::LogVerbose() { return Values().ReadNumber(client_value::kLogVerbose) == 1; }

uint16_t CClientSettings::ClientUdpPort() { return Values().ReadPort(client_value::kClientUdpPort); }

void CClientSettings::WritePort(const char* name, uint16_t port) { Values().WriteNumber(name, port); }

bool CClientSettings::ReadServerInfo(SrvInfo* info) {
  return Values().ReadRecord(client_value::kServerCtrlInfo, info);
}

void CClientSettings::WriteServerInfo(const SrvInfo& info) {
  Values().WriteRecord(client_value::kServerCtrlInfo, info.bytes());
}

NetworkSettings CClientSettings::ReadNetworkSettings(bool server_info) {
  NetworkSettings net;
  const CRegistryValues::PortValue ports[] = {{client_value::kClientUdpPort, &net.client_port},
                                              {client_value::kServerUdpPort, &net.udp_port},
                                              {client_value::kServerConnPort, &net.conn_port},
                                              {client_value::kMCastPort, &net.mcast_port}};
  Values().ReadPorts(ports);
  net.interface_address = NetInterface();
  SrvInfo info;
  // With server_info false, the record is not read at all. An empty group or zero hops in the
  // record leaves NetworkSettings' own default; for example, stored hops of 0 keep the default
  // hops.
  if (server_info && ReadServerInfo(&info)) {
    if (!info.szMCastAddr().empty()) net.mcast_group = info.szMCastAddr();
    if (info.MCastHops() != 0) net.mcast_hops = info.MCastHops();
  }
  return net;
}
