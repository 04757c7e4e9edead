// Test support: who the service lists as logged in, asked over the wire as a
// client asks (never by a second client on a user's note port, which would
// take datagrams meant for that user's program).
#pragma once

#include <string>

#include "platform/fixed_record.h"
#include "platform/net/ipv4.h"
#include "shared/wire/request.h"
#include "tests/support/wire_request.h"

namespace quillet::testing {

// One "user/machine" line for each login, with " multicast" when its machine
// receives multicast.
inline std::string LoggedInUsers(const std::string& server) {
  RequestBlock block = RequestBlock::New();
  block.set_code(kReqAllUsers);
  std::string users;
  for (const UserEntry& u :
       platform::ReadRecords<UserEntry>(WireRequest(platform::InetAddr(server), block.bytes()).entries))
    if (u.logged_in()) users += u.user() + "/" + u.machine() + (u.multicast() ? " multicast" : "") + "\n";
  return users;
}

// Whether the service lists `login` ("user/machine", or with " multicast").
// A program's logout is a datagram the service handles in its own time:
// a test that starts the next program of the same user waits until the
// last one is no longer listed, or the old login passes for the new one.
inline bool Listed(const std::string& server, const std::string& login) {
  const std::string users = "\n" + LoggedInUsers(server);
  return users.find("\n" + login + "\n") != std::string::npos || users.find("\n" + login + " ") != std::string::npos;
}

}  // namespace quillet::testing
