/*
 * Creates COM objects by class id in one of two ways: in process, by loading the library the
 * registry names and asking its class factory, or out of process, by opening an RPC channel and
 * wrapping it in an interface proxy. FindEntry keeps a process-wide map of library handles,
 * guarded by a mutex, so each path is loaded once and stays loaded; FindFunction turns an entry
 * point into a typed function pointer. CoCreateInstance tries in process first and goes to
 * CoCreateInstanceEx with host "" only when no library is registered and a local server is
 * allowed.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/com_ptr.h"
#include "platform/com/marshal.h"
#include "platform/com/module.h"
#include "platform/com/rpc_channel.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// Finds the entry point `name` of the library at path, loading the library
// on first use. HRESULT_MOD_NOT_FOUND when it cannot be loaded,
// CO_E_ERRORINDLL when it lacks the entry point.
HRESULT FindEntry(const std::string& path, const char* name, void** entry) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;  // never unloaded
  std::lock_guard lock(mutex);
  // operator[] inserts a null handle for a path not seen before, which is what makes the next line
  // load it.
  void*& handle = loaded[path];
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
  // a later call.
  if (!handle) handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Removing the entry keeps null handles out of the map, so every later call for this path
    // tries dlopen again.
    loaded.erase(path);
    return HRESULT_MOD_NOT_FOUND;
  }
  *entry = dlsym(handle, name);
  return *entry ? S_OK : CO_E_ERRORINDLL;
}

template <typename Function>
HRESULT FindFunction(const std::string& path, const char* name, Function* function) {
  void* entry = nullptr;
  HRESULT hr = FindEntry(path, name, &entry);
  *function = reinterpret_cast<Function>(entry);
  return hr;
}

// The library registered for clsid, or "".
std::string InprocServerPath(const CLSID& clsid) {
  RegKey key;
  RegValue value;
  if (RegKey::Open(RegRoot::kClassesRoot, "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32", &key) != kRegSuccess ||
      key.QueryValue("", &value) != kRegSuccess || value.type != kRegSz)
    return "";
  std::string path(value.data.begin(), value.data.end());
  // Registry string data may carry its terminator, so the path is cut at the first zero byte:
  // "/lib/x.so\0" becomes "/lib/x.so".
  return path.substr(0, path.find('\0'));
}

HRESULT CreateInproc(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) {
  const std::string path = InprocServerPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  decltype(&DllGetClassObject) get_class_object = nullptr;
  HRESULT hr = FindFunction(path, "DllGetClassObject", &get_class_object);
  if (FAILED(hr)) return hr;
  ComPtr<IClassFactory> factory;
  hr = get_class_object(clsid, IClassFactory::kIid, factory.Out());
  if (FAILED(hr)) return hr;
  // A factory that reports success but gives no pointer is answered with E_UNEXPECTED instead of
  // being dereferenced.
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(outer, iid, out);
}

HRESULT RunRegistration(const std::string& path, const char* name) {
  decltype(&DllRegisterServer) registration = nullptr;
  HRESULT hr = FindFunction(path, name, &registration);
  return FAILED(hr) ? hr : registration();
}

}  // namespace

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsctx, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsctx & CLSCTX_INPROC_SERVER) {
    HRESULT hr = CreateInproc(clsid, outer, iid, out);
    // With CLSCTX_SERVER (0x15), a REGDB_E_CLASSNOTREG from the library lookup falls through to
    // the local server; any other result, success included, is returned as it is.
    if (hr != REGDB_E_CLASSNOTREG || !(clsctx & CLSCTX_LOCAL_SERVER)) return hr;
  }
  if (!(clsctx & CLSCTX_LOCAL_SERVER)) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  return CoCreateInstanceEx(clsid, "", iid, out);
}

HRESULT CoCreateInstanceEx(const CLSID& clsid, const std::string& host, const IID& iid, void** out,
                           uint32_t local_address) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The marshaler is looked up first, so no connection is opened for an interface that could not
  // be proxied.
  std::optional<InterfaceMarshaler> marshaler = FindInterfaceMarshaler(iid);
  if (!marshaler) return E_NOINTERFACE;
  std::unique_ptr<RpcChannel> channel;
  HRESULT hr = RpcChannel::Open(host, local_address, clsid, iid, &channel);
  if (FAILED(hr)) return hr;
  return marshaler->make_proxy(std::move(channel), out);
}

HRESULT RegisterServerLibrary(const std::string& path) { return RunRegistration(path, "DllRegisterServer"); }

HRESULT UnregisterServerLibrary(const std::string& path) { return RunRegistration(path, "DllUnregisterServer"); }

}  // namespace platform
