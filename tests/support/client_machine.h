// Test support: the client record a client program sends with its login
// (versions 1.0, the default client port).
#pragma once

#include <cstdint>
#include <string>

#include "shared/records/note_server_records.h"

namespace quillet::testing {

inline ClientMachine TestClientMachine(const std::string& user, const std::string& machine, uint32_t address,
                                       const std::string& password = "") {
  ClientMachine m;
  m.set_szUserName(user);
  m.set_szMachineName(machine);
  m.set_szPassword(password);
  m.set_szQuilletVers("1.0");
  m.set_szQuillcoreVers("1.0");
  m.set_dwMachIPAddr(address);
  m.set_wClientUDPPort(50398);
  return m;
}

}  // namespace quillet::testing
