// IUnknown and IClassFactory: the two interfaces the COM layer itself knows.
//
// Every interface derives from IUnknown singly and non-virtually and names its
// identifier as `static constexpr IID kIid`. An interface pointer handed out
// as void* (QueryInterface, activation) points at the interface's IUnknown
// part, so it may be used as an IUnknown* too.
//
// There are no apartments: every object is free-threaded, and any thread may
// call any method at any time. Methods never throw.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace platform {

class IUnknown {
 public:
  static constexpr IID kIid = GuidOf("{00000000-0000-0000-C000-000000000046}");

  // Sets *out to the object's interface iid (with a reference added) and
  // gives S_OK, or sets it to null and gives E_NOINTERFACE. E_POINTER when
  // out is null.
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  // The new reference count; for diagnostics only.
  virtual uint32_t AddRef() = 0;
  // Drops a reference; the object goes away with the last one.
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects are destroyed by Release only
};

class IClassFactory : public IUnknown {
 public:
  static constexpr IID kIid = GuidOf("{00000001-0000-0000-C000-000000000046}");

  // Creates an object of the class and gives its interface iid in *out.
  // outer is the controlling object when aggregating: classes that cannot
  // be aggregated answer CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  // Keeps the module that serves the class in memory while locked; calls
  // with lock != 0 and lock == 0 pair up.
  virtual HRESULT LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

}  // namespace platform
