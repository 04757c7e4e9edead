// ObjectRpcSession: the server side of one connection, frame by frame. It
// knows no socket, so it can be driven from any bytes.
//
// The first frame must activate a class: the session creates the object
// through the class object registered for the CLSID (class_objects.h) and
// keeps the interface of the IID, whose marshaler must be registered
// (marshal.h). Every later frame is a call on that object. Whatever the
// bytes, a frame is answered or ends the connection; it never makes the
// session crash or allocate more than the frame holds (apart from what the
// called method itself allocates).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/marshal.h"

namespace platform {

class ObjectRpcSession {
 public:
  ObjectRpcSession() = default;
  ObjectRpcSession(const ObjectRpcSession&) = delete;
  ObjectRpcSession& operator=(const ObjectRpcSession&) = delete;

  // Handles one frame, as ReadFrame gives it (type and payload, no size).
  // *reply gets the frame to send back, empty for none. False when the
  // connection must end, after *reply has been sent.
  bool HandleFrame(std::span<const uint8_t> frame, std::vector<uint8_t>* reply);

  bool activated() const { return static_cast<bool>(object_); }

 private:
  HRESULT Activate(const CLSID& clsid, const IID& iid);
  std::vector<uint8_t> Call(uint32_t method, std::span<const uint8_t> arguments);

  ComPtr<IUnknown> object_;  // the interface of marshaler_.iid
  InterfaceMarshaler marshaler_{};
};

}  // namespace platform
