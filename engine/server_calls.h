// How the engine's objects reach the server: the server object on the
// server's host, and connection requests with the renewal of a refused
// session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/cl_conn_proto.h"
#include "platform/com/com_ptr.h"
#include "shared/com/note_server_interface.h"

// The address the client's connections to the server leave from, which the
// server takes for a login's: own_address when it is one of this machine's
// (a computer name may resolve to another machine's), else 0, the system's
// choice. The finding may be up to a second old.
uint32_t ConnectionSource(uint32_t own_address);

// The server object on host (a fresh reference for each operation), its
// connection from ConnectionSource(own_address); null, with the log lines,
// when it cannot be had.
platform::ComPtr<INoteServer> ServerObjectOn(const std::string& host, uint32_t own_address);

// Who sends a connection request, and what it is about.
struct RequestParams {
  std::string id_machine, id_user;  // the sender
  uint32_t session = 0;
  uint8_t code = 0;
  std::string machine, user, group;  // what the request is about
};

// Runs a connection request; when the server refuses the session (201),
// renew() gives a new session identifier (false when it cannot) and the
// request runs once more. *request is the last request run.
bool RunConnectionRequest(INoteNetwork* net, RequestParams params, std::span<const uint8_t> extra,
                          const std::function<bool(uint32_t*)>& renew, std::unique_ptr<CLConnProto>* request);
