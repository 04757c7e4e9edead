// StubCall: the server side of one call. The stub dispatcher of an
// interface takes the in-arguments in the order of the method's
// parameters, one statement each, asks for storage for each out-argument,
// and runs the method through Invoke():
//
//   case 3: {
//     const ClientMachine* mach = call.InRecord<ClientMachine>();
//     int32_t admin = call.InI32();
//     ClientConfig* cfg = call.OutRecord<ClientConfig>();
//     uint32_t* code = call.OutU32();
//     return call.Invoke([&] { return server->Login(mach, admin, cfg, code); });
//   }
//
// Invoke() runs the method only when the in-arguments decoded exactly (all
// bytes used, none missing); else it gives RPC_X_BAD_STUB_DATA and the
// caller gets that as a fault. After the method it encodes the
// out-arguments with the method's HRESULT.
//
// The call owns everything it hands out: in-BSTRs and in-VARIANTs, and the
// out-values once encoded (**out records from CoTaskMemAlloc, BSTRs,
// VARIANTs), so the method follows the usual ownership rules and nothing
// leaks. Out-values start zeroed (null, VT_EMPTY).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/com/arg_codec.h"
#include "platform/com/rpc_wire.h"
#include "platform/com/task_memory.h"

namespace platform {

class StubCall {
 public:
  explicit StubCall(std::span<const uint8_t> in_arguments) : in_(in_arguments) {}
  StubCall(const StubCall&) = delete;
  StubCall& operator=(const StubCall&) = delete;

  uint32_t InU32() { return in_.U32(); }
  int32_t InI32() { return in_.I32(); }
  // Null when the caller passed null (or the data is malformed).
  template <WireRecord R>
  const R* InRecord() {
    std::span<const uint8_t> bytes;
    if (!GetOptionalRecord(in_, R::kSize, &bytes) || bytes.empty()) return nullptr;
    auto* slot = Keep(std::make_unique<RecordSlot<R>>());
    std::copy(bytes.begin(), bytes.end(), slot->record.bytes().begin());
    return &slot->record;
  }
  BSTR InBstr();
  VARIANT* InVariant();

  uint32_t* OutU32() { return &Out(std::make_unique<NumberSlot<uint32_t>>())->value; }
  int32_t* OutI32() { return &Out(std::make_unique<NumberSlot<int32_t>>())->value; }
  template <WireRecord R>
  R* OutRecord() {
    return &Out(std::make_unique<RecordSlot<R>>())->record;
  }
  template <WireRecord R>
  R** OutRecordAlloc() {
    return &Out(std::make_unique<RecordAllocSlot<R>>())->record;
  }
  BSTR* OutBstr();
  VARIANT* OutVariant();

  template <typename Method>
  HRESULT Invoke(Method&& method) {
    if (!in_.done()) return RPC_X_BAD_STUB_DATA;
    return Finish(method());
  }

  // The Return frame, once Invoke() ran the method and encoded its
  // out-arguments; nothing when it did not.
  std::optional<std::span<const uint8_t>> ReturnFrame();

 private:
  struct Slot {
    virtual ~Slot() = default;
    // Encodes an out-value; a failure HRESULT when it cannot cross.
    virtual HRESULT Put(WireWriter&) const { return S_OK; }
  };
  template <typename T>
  struct NumberSlot : Slot {
    T value = 0;
    HRESULT Put(WireWriter& w) const override {
      w.U32(static_cast<uint32_t>(value));
      return S_OK;
    }
  };
  template <WireRecord R>
  struct RecordSlot : Slot {
    R record;
    HRESULT Put(WireWriter& w) const override {
      w.Bytes(record.bytes());
      return S_OK;
    }
  };
  template <WireRecord R>
  struct RecordAllocSlot : Slot {
    R* record = nullptr;
    ~RecordAllocSlot() override { CoTaskMemFree(record); }
    HRESULT Put(WireWriter& w) const override {
      PutOptionalRecord(w, record ? record->bytes().data() : nullptr, R::kSize);
      return S_OK;
    }
  };
  struct BstrSlot;
  struct VariantSlot;

  template <typename S>
  S* Keep(std::unique_ptr<S> slot) {
    S* raw = slot.get();
    slots_.push_back(std::move(slot));
    return raw;
  }
  template <typename S>
  S* Out(std::unique_ptr<S> slot) {
    outs_.push_back(slot.get());
    return Keep(std::move(slot));
  }
  HRESULT Finish(HRESULT result);

  WireReader in_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<const Slot*> outs_;  // in the order of the parameters
  std::optional<WireWriter> reply_;
};

}  // namespace platform
