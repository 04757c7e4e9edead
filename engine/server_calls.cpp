/*
 * Reaches the server in two ways: a server object created on the server's host, and connection
 * requests run over the network object. ServerObjectOn registers the marshaler once per process
 * and then creates the remote object, with the connection leaving from the address
 * ConnectionSource picks. ConnectionSource caches its local-address finding for one address for up
 * to a second, behind a mutex shared by all threads. RunConnectionRequest builds a new request
 * block and CLConnProto for each attempt and makes at most two attempts, the second only after a
 * refused validation and a successful renewal.
 */
#include "engine/server_calls.h"

#include <mutex>

#include "engine/quillcore_log.h"
#include "platform/com/activation.h"
#include "platform/kernel/tick_count.h"
#include "platform/net/ipv4.h"

namespace {

// How long a finding that an address is this machine's is trusted: asking
// the system costs about as much as a round trip on the LAN, and every
// request and answer to the server needs it.
constexpr uint32_t kSourceCheckMs = 1000;

}  // namespace

uint32_t ConnectionSource(uint32_t own_address) {
  static std::mutex mutex;
  static uint32_t checked_address = 0, checked_at = 0;
  static bool local = false;
  std::lock_guard lock(mutex);
  const uint32_t now = platform::GetTickCount();
  // Unsigned subtraction keeps the age right across a tick-count wrap: checked_at 0xFFFFFF00 and
  // now 0x100 give 0x200, 512 ms, so no new check is made; a different address is always checked
  // again.
  if (own_address != checked_address || now - checked_at >= kSourceCheckMs) {
    local = platform::IsLocalAddress(own_address);
    checked_address = own_address;
    checked_at = now;
  }
  return local ? own_address : 0;
}

platform::ComPtr<INoteServer> ServerObjectOn(const std::string& host, uint32_t own_address) {
  static std::once_flag marshaler;
  // The marshaler has to be registered before the first remote creation, and only once no matter
  // how many threads arrive together.
  std::call_once(marshaler, RegisterNoteServerMarshaler);
  platform::ComPtr<INoteServer> server;
  platform::HRESULT hr = platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), host, INoteServer::kIid,
                                                      reinterpret_cast<void**>(server.Receive()),
                                                      ConnectionSource(own_address));
  if (platform::FAILED(hr)) {
    QUILLCORE_LOG(CEngineLog::kNormal, "Failed to get server object (CLSID_NoteServer), hResult = %x",
                  static_cast<uint32_t>(hr));
    // The host is cut to 99 characters in the log line.
    QUILLCORE_LOG(CEngineLog::kNormal, "Server host name: %s", host.substr(0, 99).c_str());
    return {};
  }
  return server;
}

bool RunConnectionRequest(INoteNetwork* net, RequestParams params, std::span<const uint8_t> extra,
                          const std::function<bool(uint32_t*)>& renew, std::unique_ptr<CLConnProto>* request) {
  // params is a copy, so a renewed session changes only this request's copy; callers that keep the
  // session must store it in their renew callback.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RequestBlock block = RequestBlock::New();
    block.set_id_machine(params.id_machine);
    block.set_id_user(params.id_user);
    block.set_identified(1);
    block.set_session(params.session);
    block.set_code(params.code);
    // An empty machine or user means the request is about the sender itself, as List's empty
    // strings make it.
    block.set_machine(params.machine.empty() ? params.id_machine : params.machine);
    block.set_user(params.user.empty() ? params.id_user : params.user);
    block.set_group(params.group);
    *request = std::make_unique<CLConnProto>(net);
    if ((*request)->Run(block, extra)) return true;
    // A second failure, any status other than kStatusNotValidated, or a failed renewal all end the
    // loop with *request still holding the last attempt, so callers can read its status.
    if (attempt > 0 || (*request)->status() != kStatusNotValidated || !renew(&params.session)) return false;
  }
  return false;
}
