/*
 * Turns each incoming frame into a reply. The first frame must be an Activate, which creates the
 * object through the registered class factory and keeps the interface's marshaler. Every later
 * Call frame is dispatched through that marshaler with a StubCall, and its Return frame or a Fault
 * is sent back. Any other frame ends the connection.
 */
#include "platform/com/rpc_session.h"

#include <new>

#include "platform/com/class_objects.h"

namespace platform {
namespace {

constexpr uint32_t kFirstMethod = 3;  // after IUnknown's three

std::vector<uint8_t> ResultFrame(FrameType type, HRESULT hr) {
  WireWriter w(type);
  w.I32(hr);
  std::span<const uint8_t> frame = w.Frame();
  return {frame.begin(), frame.end()};
}

}  // namespace

bool ObjectRpcSession::HandleFrame(std::span<const uint8_t> frame, std::vector<uint8_t>* reply) {
  reply->clear();
  try {
    WireReader r(frame);
    switch (r.U8()) {
      case kFrameActivate: {
        // All fields are read before any check. A short frame reads as zeros and fails done(), so
        // one test covers length, repeated activation, magic, version and the reserved word.
        const uint32_t magic = r.U32();
        const uint16_t version = r.U16();
        const uint16_t reserved = r.U16();
        const CLSID clsid = r.GetGuid();
        const IID iid = r.GetGuid();
        if (activated() || !r.done() || magic != kRpcMagic || version != kRpcVersion || reserved != 0) return false;
        const HRESULT hr = Activate(clsid, iid);
        *reply = ResultFrame(kFrameActivated, hr);
        // A failed activation is still answered, and the connection then ends.
        return SUCCEEDED(hr);
      }
      case kFrameCall: {
        const uint32_t method = r.U32();
        if (!activated() || r.failed()) return false;
        *reply = Call(method, r.Bytes(r.remaining()));
        return true;
      }
      default: return false;
    }
  } catch (const std::bad_alloc&) {
    reply->clear();
    return false;
  }
}

HRESULT ObjectRpcSession::Activate(const CLSID& clsid, const IID& iid) {
  std::optional<InterfaceMarshaler> marshaler = FindInterfaceMarshaler(iid);
  // The marshaler is looked up before the class, so an unknown IID gives E_NOINTERFACE even for an
  // unregistered class.
  if (!marshaler) return E_NOINTERFACE;
  ComPtr<IUnknown> class_object = FindRegisteredClassObject(clsid);
  if (!class_object) return REGDB_E_CLASSNOTREG;
  ComPtr<IClassFactory> factory;
  HRESULT hr = class_object.As(&factory);
  if (FAILED(hr)) return hr;
  void* object = nullptr;
  hr = factory->CreateInstance(nullptr, iid, &object);
  if (FAILED(hr)) return hr;
  if (!object) return E_UNEXPECTED;
  object_ = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));
  marshaler_ = *marshaler;
  return S_OK;
}

std::vector<uint8_t> ObjectRpcSession::Call(uint32_t method, std::span<const uint8_t> arguments) {
  // Indexes 0 to 2 belong to IUnknown and are not dispatched. For example, with method_count 5,
  // only 3 and 4 run.
  if (method < kFirstMethod || method >= marshaler_.method_count)
    return ResultFrame(kFrameFault, RPC_S_PROCNUM_OUT_OF_RANGE);
  StubCall call(arguments);
  const HRESULT hr = marshaler_.dispatch(object_.Get(), method, call);
  if (std::optional<std::span<const uint8_t>> frame = call.ReturnFrame()) return {frame->begin(), frame->end()};
  // No Return frame means Invoke rejected the arguments or the out-values could not be encoded.
  // The Fault always carries a failure HRESULT.
  return ResultFrame(kFrameFault, FAILED(hr) ? hr : E_UNEXPECTED);
}

}  // namespace platform
