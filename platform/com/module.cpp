/*
 * Implements the module count and the helpers behind a library's exports. ComObject construction
 * and destruction move g_module_count through ModuleLock and ModuleUnlock, and ModuleCanUnloadNow
 * reads it. Registration fills in each class's clsid text, server key and the library path found
 * by dladdr, then writes it with RegisterClass, turning registry statuses into HRESULTs.
 */
#include "platform/com/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_module_count{0};

// Registry statuses become facility-Win32 HRESULTs that keep the low 16 bits of the status.
HRESULT RegResult(RegStatus status) { return HResultFromWin32(static_cast<uint32_t>(status)); }

}  // namespace

void ModuleLock() { g_module_count.fetch_add(1, std::memory_order_relaxed); }
void ModuleUnlock() { g_module_count.fetch_sub(1, std::memory_order_relaxed); }
HRESULT ModuleCanUnloadNow() { return g_module_count.load() == 0 ? S_OK : S_FALSE; }

HRESULT GetLibraryClassObject(std::span<const LibraryClass> classes, const CLSID& clsid, const IID& iid,
                              void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const LibraryClass& c : classes)
    if (c.clsid == clsid) return c.factory->QueryInterface(iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterLibraryClasses(std::span<const LibraryClass> classes, const void* address_in_library) {
  const std::string path = ModuleFileOf(address_in_library);
  if (path.empty()) return E_UNEXPECTED;
  for (const LibraryClass& c : classes) {
    ClassRegistration reg = c.registration;
    reg.clsid = FormatGuid(c.clsid);
    reg.server_key = "InprocServer32";
    reg.server_path = path;
    // Stops at the first class that fails; the classes before it stay registered.
    if (RegStatus status = RegisterClass(reg); status != kRegSuccess) return RegResult(status);
  }
  return S_OK;
}

HRESULT UnregisterLibraryClasses(std::span<const LibraryClass> classes) {
  for (const LibraryClass& c : classes) {
    ClassRegistration reg = c.registration;
    reg.clsid = FormatGuid(c.clsid);
    if (RegStatus status = UnregisterClass(reg); status != kRegSuccess) return RegResult(status);
  }
  return S_OK;
}

HRESULT RegisterLibraryTypeLib(TypeLibRegistration type_lib, const void* address_in_library) {
  type_lib.path = ModuleFileOf(address_in_library);
  if (type_lib.path.empty()) return E_UNEXPECTED;
  return RegResult(RegisterTypeLib(type_lib));
}

HRESULT UnregisterLibraryTypeLib(const TypeLibRegistration& type_lib) {
  return RegResult(UnregisterTypeLib(type_lib));
}

std::string ModuleFileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return "";
  char full[PATH_MAX];
  // realpath resolves links and relative names; if it fails, the name dladdr reported is returned
  // as it stands.
  return realpath(info.dli_fname, full) ? std::string(full) : std::string(info.dli_fname);
}

}  // namespace platform
