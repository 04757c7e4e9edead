/*
 * Keeps a process-wide table of registered class objects keyed by cookie and guarded by g_mutex.
 * Registering rejects a clsid already present, revoking removes an entry by its cookie, and lookup
 * scans the table for the first matching clsid.
 */
#include "platform/com/class_objects.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

struct Registration {
  CLSID clsid;
  ComPtr<IUnknown> class_object;
};

std::mutex g_mutex;
uint32_t g_last_cookie = 0;

std::map<uint32_t, Registration>& Registrations() {
  static std::map<uint32_t, Registration> registrations;
  return registrations;
}

}  // namespace

HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* class_object, uint32_t* cookie) {
  if (!class_object || !cookie) return E_INVALIDARG;
  std::lock_guard lock(g_mutex);
  for (const auto& [_, reg] : Registrations())
    if (reg.clsid == clsid) return CO_E_OBJISREG;
  *cookie = ++g_last_cookie;
  Registrations().emplace(*cookie, Registration{clsid, ComPtr<IUnknown>(class_object)});
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  // It is declared before the lock so that it is destroyed after it; the Release then runs outside
  // the non-recursive mutex, and code it triggers can call these functions without deadlocking.
  ComPtr<IUnknown> released;  // released after the lock is let go
  std::lock_guard lock(g_mutex);
  auto it = Registrations().find(cookie);
  if (it == Registrations().end()) return CO_E_OBJNOTREG;
  released = std::move(it->second.class_object);
  Registrations().erase(it);
  return S_OK;
}

ComPtr<IUnknown> FindRegisteredClassObject(const CLSID& clsid) {
  std::lock_guard lock(g_mutex);
  for (const auto& [_, reg] : Registrations())
    if (reg.clsid == clsid) return reg.class_object;
  // An empty pointer means no class object is registered for clsid.
  return ComPtr<IUnknown>();
}

}  // namespace platform
