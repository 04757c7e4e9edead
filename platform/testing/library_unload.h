// Test support: asks a loaded COM library whether it may be unloaded, through
// its own DllCanUnloadNow (each library keeps its own count of objects).
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/com/hresult.h"

namespace platform::testing {

// E_UNEXPECTED when the library is not loaded or lacks the entry point.
inline HRESULT LibraryCanUnloadNow(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return E_UNEXPECTED;
  auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
  HRESULT hr = can_unload ? can_unload() : E_UNEXPECTED;
  dlclose(handle);
  return hr;
}

}  // namespace platform::testing
