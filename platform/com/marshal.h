// Interface marshalers: how an interface crosses between processes. The
// layer knows no interface but IUnknown and IClassFactory; the owner of each
// interface that must cross writes its proxy and its stub dispatcher and
// registers them, by IID, in both the client and the server process before
// any activation of that interface.
//
// A proxy derives from Proxy<I> and implements each method with a
// ProxyCall (proxy_call.h), naming the method's index in vtable order
// (QueryInterface, AddRef and Release are 0-2, the first method of I is 3).
// A stub dispatcher turns an index back into the method with a StubCall
// (stub_call.h):
//
//   class CalcProxy : public platform::Proxy<ICalc> {
//    public:
//     using Proxy::Proxy;
//     HRESULT Add(uint32_t a, uint32_t b, uint32_t* sum) override {
//       return Call(3).InU32(a).InU32(b).OutU32(sum).Invoke();
//     }
//   };
//
//   HRESULT DispatchCalc(ICalc* calc, uint32_t method, platform::StubCall& call) {
//     switch (method) {
//       case 3: {
//         uint32_t a = call.InU32();
//         uint32_t b = call.InU32();
//         uint32_t* sum = call.OutU32();
//         return call.Invoke([&] { return calc->Add(a, b, sum); });
//       }
//       default: return platform::RPC_S_PROCNUM_OUT_OF_RANGE;
//     }
//   }
//
//   platform::RegisterInterfaceMarshaler(platform::MarshalerOf<ICalc, CalcProxy, DispatchCalc>(4));
//
// A proxy answers QueryInterface for IUnknown and its own interface only. It
// holds the object's connection: its last Release closes it, and the server
// then releases the object.
#pragma once

#include <memory>
#include <new>
#include <optional>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/proxy_call.h"
#include "platform/com/rpc_channel.h"
#include "platform/com/stub_call.h"

namespace platform {

struct InterfaceMarshaler {
  IID iid;
  // Methods of the interface, IUnknown's three included: the server answers
  // a call to any index outside 3 .. method_count-1 with
  // RPC_S_PROCNUM_OUT_OF_RANGE without dispatching it.
  uint32_t method_count;
  // Makes the proxy over an activated channel: *out is the interface iid
  // with one reference.
  HRESULT (*make_proxy)(std::unique_ptr<RpcChannel> channel, void** out);
  // Calls method `method` of object (an interface pointer of iid) with the
  // call's arguments.
  HRESULT (*dispatch)(void* object, uint32_t method, StubCall& call);
};

// Registers (or replaces) the marshaler of an interface for this process.
void RegisterInterfaceMarshaler(const InterfaceMarshaler& marshaler);
std::optional<InterfaceMarshaler> FindInterfaceMarshaler(const IID& iid);

template <typename I>
class Proxy : public ComObject<I> {
 public:
  explicit Proxy(std::unique_ptr<RpcChannel> channel) : channel_(std::move(channel)) {}

 protected:
  ProxyCall Call(uint32_t method) { return ProxyCall(*channel_, method); }

 private:
  std::unique_ptr<RpcChannel> channel_;
};

// The marshaler of interface I from its proxy class and stub dispatcher.
template <typename I, typename ProxyClass, HRESULT (*Dispatch)(I*, uint32_t, StubCall&)>
InterfaceMarshaler MarshalerOf(uint32_t method_count) {
  return {
      I::kIid,
      method_count,
      [](std::unique_ptr<RpcChannel> channel, void** out) -> HRESULT {
        ComPtr<ProxyClass> proxy(new (std::nothrow) ProxyClass(std::move(channel)));
        if (!proxy) return E_OUTOFMEMORY;
        return proxy->QueryInterface(I::kIid, out);
      },
      [](void* object, uint32_t method, StubCall& call) { return Dispatch(static_cast<I*>(object), method, call); },
  };
}

}  // namespace platform
