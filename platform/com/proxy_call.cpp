/*
 * Encodes the arguments of one proxy call into a call frame, sends it over the channel, and
 * decodes the answer back into the caller's out-pointers. Each out-pointer is kept as a slot
 * holding a read function and a clear function. Invoke reads the slots in the order they were
 * added. On any failure it clears every slot, freeing only what was already decoded. The first
 * argument error is kept and stops the call before anything is sent.
 */
#include "platform/com/proxy_call.h"

namespace platform {
namespace {

// The wire word is always 32 bits; for int32_t the cast reinterprets it. The target is written
// only after the read succeeded, as OutSlot requires.
template <typename T>
bool ReadNumber(WireReader& r, void* target) {
  const T value = static_cast<T>(r.U32());
  if (r.failed()) return false;
  *static_cast<T*>(target) = value;
  return true;
}

template <typename T>
void ClearNumber(void* target, bool) {
  *static_cast<T*>(target) = 0;
}

bool ReadBstr(WireReader& r, void* target) { return GetBstr(r, static_cast<BSTR*>(target)); }

// Frees only when decoded: otherwise *text still holds whatever the caller left there, which must
// not be freed.
void ClearBstr(void* target, bool decoded) {
  BSTR* text = static_cast<BSTR*>(target);
  if (decoded) SysFreeString(*text);
  *text = nullptr;
}

bool ReadVariant(WireReader& r, void* target) { return GetVariant(r, static_cast<VARIANT*>(target)); }

void ClearVariant(void* target, bool decoded) {
  VARIANT* value = static_cast<VARIANT*>(target);
  if (decoded) VariantClear(value);
  VariantInit(value);
}

}  // namespace

// The method index directly follows the frame type, ahead of every argument.
ProxyCall::ProxyCall(RpcChannel& channel, uint32_t method) : channel_(channel), request_(kFrameCall) {
  request_.U32(method);
}

ProxyCall& ProxyCall::InU32(uint32_t value) {
  request_.U32(value);
  return *this;
}

ProxyCall& ProxyCall::InI32(int32_t value) {
  request_.I32(value);
  return *this;
}

ProxyCall& ProxyCall::InBstr(BSTR text) {
  PutBstr(request_, text);
  return *this;
}

ProxyCall& ProxyCall::InVariant(const VARIANT* value) {
  VARIANT empty;
  VariantInit(&empty);
  HRESULT hr = PutVariant(request_, value ? *value : empty);
  // Only the first failing argument is kept, so a later successful one cannot hide it.
  if (SUCCEEDED(error_)) error_ = hr;
  return *this;
}

ProxyCall& ProxyCall::OutU32(uint32_t* value) { return AddOut(value, &ReadNumber<uint32_t>, &ClearNumber<uint32_t>); }

ProxyCall& ProxyCall::OutI32(int32_t* value) { return AddOut(value, &ReadNumber<int32_t>, &ClearNumber<int32_t>); }

ProxyCall& ProxyCall::OutBstr(BSTR* text) { return AddOut(text, &ReadBstr, &ClearBstr); }

ProxyCall& ProxyCall::OutVariant(VARIANT* value) { return AddOut(value, &ReadVariant, &ClearVariant); }

ProxyCall& ProxyCall::AddOut(void* target, bool (*read)(WireReader&, void*), void (*clear)(void*, bool)) {
  // No slot is added, so nothing is ever written through the null pointer.
  if (!target) {
    if (SUCCEEDED(error_)) error_ = RPC_X_NULL_REF_POINTER;
  } else {
    outs_.push_back({target, read, clear});
  }
  return *this;
}

HRESULT ProxyCall::Invoke() {
  HRESULT hr = error_;
  if (SUCCEEDED(hr) && !request_.fits()) hr = E_INVALIDARG;
  bool returned = false;
  std::vector<uint8_t> outs;
  if (SUCCEEDED(hr)) hr = channel_.Call(request_.Frame(), &returned, &outs);
  size_t decoded = 0;
  // True whenever the answer carried out-arguments, also when the method's HRESULT is a failure.
  // The decode then stops at the first bad slot, and r.done() rejects trailing bytes.
  if (returned) {
    WireReader r(outs);
    while (decoded < outs_.size() && outs_[decoded].read(r, outs_[decoded].target)) ++decoded;
    if (decoded == outs_.size() && r.done()) return hr;
    hr = RPC_X_BAD_STUB_DATA;
  }
  // Also runs when nothing came back (decoded is 0), so every out-argument ends zeroed.
  for (size_t i = 0; i < outs_.size(); ++i) outs_[i].clear(outs_[i].target, i < decoded);
  return hr;
}

}  // namespace platform
