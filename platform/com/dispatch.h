// IDispatch: the automation part of a dual interface. The layer has no type
// information and no late binding, so a dual interface keeps IDispatch's
// four methods in its vtable (after IUnknown's) for their places' sake and
// answers them with E_NOTIMPL; callers use the vtable methods.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform {

class IDispatch : public IUnknown {
 public:
  static constexpr IID kIid = GuidOf("{00020400-0000-0000-C000-000000000046}");

  // Type information and dispatch parameters stay opaque: nothing here
  // builds or reads them.
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** type_info) = 0;
  virtual HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, uint32_t count, uint32_t locale,
                                int32_t* dispids) = 0;
  virtual HRESULT Invoke(int32_t dispid, const IID& iid, uint32_t locale, uint16_t flags, void* params,
                         VARIANT* result, void* exception_info, uint32_t* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

// The object of a dual interface Dual (derived from IDispatch): answers
// IDispatch as well as IUnknown and Dual, and E_NOTIMPL for its methods.
template <typename Dual>
class DualComObject : public ComObject<Dual> {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out && iid == IDispatch::kIid) {
      *out = static_cast<IDispatch*>(static_cast<Dual*>(this));
      this->AddRef();
      return S_OK;
    }
    return ComObject<Dual>::QueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, const IID&, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override {
    return E_NOTIMPL;
  }

 protected:
  DualComObject() = default;
};

}  // namespace platform
