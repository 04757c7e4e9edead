// ComObject<Interfaces...>: the reference counting and QueryInterface of an
// object that implements the listed interfaces (each with its kIid).
//
// A class derives from it and implements the interfaces' methods:
//
//   class CCalc : public platform::ComObject<ICalc> { ... };
//
// The count starts at 0; whoever creates the object takes the first
// reference (ComPtr, or AddRef) and the last Release deletes it. The object
// keeps its module loaded while it lives (module.h). QueryInterface answers
// IUnknown and the listed interfaces; a class that answers more overrides it
// and calls this one for the rest.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/module.h"
#include "platform/com/unknown.h"

namespace platform {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = Find(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() { ModuleLock(); }
  virtual ~ComObject() { ModuleUnlock(); }

 private:
  void* Find(const IID& iid) {
    if (iid == IUnknown::kIid) return static_cast<IUnknown*>(static_cast<First*>(this));
    void* found = Match<First>(iid);
    ((found = found ? found : Match<Rest>(iid)), ...);
    return found;
  }
  template <typename I>
  void* Match(const IID& iid) {
    return iid == I::kIid ? static_cast<void*>(static_cast<I*>(this)) : nullptr;
  }

  std::atomic<uint32_t> refs_{0};
};

}  // namespace platform
