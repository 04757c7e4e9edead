// ProxyCall: one call of a proxy method, built argument by argument in the
// order of the method's parameters, then sent with Invoke():
//
//   HRESULT Login(const ClientMachine* mach, int32_t admin, ClientConfig* cfg, uint32_t* code) override {
//     return Call(3).InRecord(mach).InI32(admin).OutRecord(cfg).OutU32(code).Invoke();
//   }
//
// In-arguments are encoded at once (arg_codec.h); out-pointers are filled
// when the answer comes: *out records are written into the caller's memory,
// **out records are allocated with CoTaskMemAlloc, BSTRs with SysAllocString
// and VARIANTs hold new arrays, all owned by the caller from then on.
//
// Invoke() gives the method's HRESULT, with the out-arguments the method set
// (also when it failed). When the call did not run or its answer was bad, it
// gives that error instead and every out-argument is zeroed (null pointers,
// VT_EMPTY), so a caller may free them either way:
//   RPC_X_NULL_REF_POINTER  an out-pointer was null (nothing is sent)
//   E_INVALIDARG            the arguments exceed kMaxFrameSize (nothing sent)
//   DISP_E_BADVARTYPE       an in-VARIANT of a type that cannot cross
//   RPC_X_BAD_STUB_DATA     the out-arguments in the answer did not decode
//   RPC_S_SERVER_UNAVAILABLE and the faults of the server: rpc_channel.h
// A null in-VARIANT pointer is sent as VT_EMPTY.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/com/arg_codec.h"
#include "platform/com/rpc_channel.h"
#include "platform/com/rpc_wire.h"
#include "platform/com/task_memory.h"

namespace platform {

class ProxyCall {
 public:
  ProxyCall(RpcChannel& channel, uint32_t method);
  ProxyCall(const ProxyCall&) = delete;
  ProxyCall& operator=(const ProxyCall&) = delete;

  ProxyCall& InU32(uint32_t value);
  ProxyCall& InI32(int32_t value);
  template <WireRecord R>
  ProxyCall& InRecord(const R* record) {
    PutOptionalRecord(request_, record ? record->bytes().data() : nullptr, R::kSize);
    return *this;
  }
  ProxyCall& InBstr(BSTR text);
  ProxyCall& InVariant(const VARIANT* value);

  ProxyCall& OutU32(uint32_t* value);
  ProxyCall& OutI32(int32_t* value);
  template <WireRecord R>
  ProxyCall& OutRecord(R* record) {
    return AddOut(record, &ReadRecord<R>, [](void* target, bool) { *static_cast<R*>(target) = R(); });
  }
  template <WireRecord R>
  ProxyCall& OutRecordAlloc(R** record) {
    return AddOut(record, &ReadRecordAlloc<R>, [](void* target, bool decoded) {
      R** out = static_cast<R**>(target);
      if (decoded) CoTaskMemFree(*out);
      *out = nullptr;
    });
  }
  ProxyCall& OutBstr(BSTR* text);
  ProxyCall& OutVariant(VARIANT* value);

  HRESULT Invoke();

 private:
  struct OutSlot {
    void* target;
    // Decodes into target; on false, target is untouched.
    bool (*read)(WireReader& r, void* target);
    // Zeroes target, freeing what read put there when decoded.
    void (*clear)(void* target, bool decoded);
  };

  ProxyCall& AddOut(void* target, bool (*read)(WireReader&, void*), void (*clear)(void*, bool));

  template <WireRecord R>
  static bool ReadRecord(WireReader& r, void* target) {
    std::span<const uint8_t> bytes = r.Bytes(R::kSize);
    if (r.failed()) return false;
    std::copy(bytes.begin(), bytes.end(), static_cast<R*>(target)->bytes().begin());
    return true;
  }
  template <WireRecord R>
  static bool ReadRecordAlloc(WireReader& r, void* target) {
    std::span<const uint8_t> bytes;
    if (!GetOptionalRecord(r, R::kSize, &bytes)) return false;
    R* record = nullptr;
    if (!bytes.empty()) {
      void* block = CoTaskMemAlloc(sizeof(R));
      if (!block) return false;
      record = new (block) R();
      std::copy(bytes.begin(), bytes.end(), record->bytes().begin());
    }
    *static_cast<R**>(target) = record;
    return true;
  }

  RpcChannel& channel_;
  WireWriter request_;
  HRESULT error_ = S_OK;  // an argument that cannot be sent
  std::vector<OutSlot> outs_;
};

}  // namespace platform
