/*
 * Holds the values a stub call hands to the method. Each in- or out-value lives in a Slot owned by
 * slots_, so BSTRs, VARIANTs and allocated records are freed when the StubCall is destroyed.
 * Finish encodes the out-slots, in parameter order, into the Return frame.
 */
#include "platform/com/stub_call.h"

namespace platform {

struct StubCall::BstrSlot : Slot {
  BSTR text = nullptr;
  ~BstrSlot() override { SysFreeString(text); }
  HRESULT Put(WireWriter& w) const override {
    PutBstr(w, text);
    return S_OK;
  }
};

struct StubCall::VariantSlot : Slot {
  VARIANT value;
  VariantSlot() { VariantInit(&value); }
  ~VariantSlot() override { VariantClear(&value); }
  HRESULT Put(WireWriter& w) const override { return PutVariant(w, value); }
};

BSTR StubCall::InBstr() {
  BstrSlot* slot = Keep(std::make_unique<BstrSlot>());
  // The decoded string belongs to the slot and is freed with it.
  GetBstr(in_, &slot->text);
  return slot->text;
}

VARIANT* StubCall::InVariant() {
  VariantSlot* slot = Keep(std::make_unique<VariantSlot>());
  GetVariant(in_, &slot->value);
  return &slot->value;
}

BSTR* StubCall::OutBstr() { return &Out(std::make_unique<BstrSlot>())->text; }

VARIANT* StubCall::OutVariant() { return &Out(std::make_unique<VariantSlot>())->value; }

HRESULT StubCall::Finish(HRESULT result) {
  WireWriter reply(kFrameReturn);
  reply.I32(result);
  for (const Slot* out : outs_)
    if (HRESULT hr = out->Put(reply); FAILED(hr)) return hr;
  if (!reply.fits()) return E_OUTOFMEMORY;
  reply_.emplace(std::move(reply));
  return result;
}

std::optional<std::span<const uint8_t>> StubCall::ReturnFrame() {
  if (!reply_) return std::nullopt;
  return reply_->Frame();
}

}  // namespace platform
