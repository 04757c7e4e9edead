// ClassFactory<T>: the class object of a class whose objects are made with
// `new T()`. One static instance per class serves every caller: its
// references are not counted and it lives as long as the module, so a
// library hands it out from DllGetClassObject and a server registers it with
// CoRegisterClassObject.
//
//   platform::ClassFactory<CCalc> g_calc_factory;
#pragma once

#include <new>

#include "platform/com/com_ptr.h"
#include "platform/com/module.h"
#include "platform/com/unknown.h"

namespace platform {

template <typename T>
class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    bool known = iid == IUnknown::kIid || iid == IClassFactory::kIid;
    *out = known ? static_cast<IClassFactory*>(this) : nullptr;
    return known ? S_OK : E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  // Objects of T cannot be aggregated.
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<T> object(new (std::nothrow) T());
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(iid, out);
  }
  HRESULT LockServer(int32_t lock) override {
    lock ? ModuleLock() : ModuleUnlock();
    return S_OK;
  }
};

}  // namespace platform
