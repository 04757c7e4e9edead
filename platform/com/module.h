// The module: a COM library (or program) as a whole. It counts what keeps it
// loaded, and gives a library what its four exports need.
//
// A library that serves classes defines the exports declared at the end of
// this header over a table of its classes:
//
//   const platform::LibraryClass kClasses[] = {{kClsidCalc, &g_calc_factory, CalcRegistration()}};
//   extern "C" HRESULT DllGetClassObject(const CLSID& c, const IID& i, void** out) {
//     return platform::GetLibraryClassObject(kClasses, c, i, out);
//   }
//   extern "C" HRESULT DllCanUnloadNow() { return platform::ModuleCanUnloadNow(); }
//   extern "C" HRESULT DllRegisterServer() {
//     return platform::RegisterLibraryClasses(kClasses, reinterpret_cast<const void*>(&DllRegisterServer));
//   }
//   extern "C" HRESULT DllUnregisterServer() { return platform::UnregisterLibraryClasses(kClasses); }
//
// The counter belongs to the copy of this layer linked into the module, so
// a library exports the four functions and nothing else: it links with
// -Wl,--version-script=${QUILLET_COM_LIBRARY_MAP} (com_library.map).
#pragma once

#include <span>
#include <string>

#include "platform/com/class_registration.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace platform {

// Live objects (ComObject counts itself) and class-factory locks.
void ModuleLock();
void ModuleUnlock();
// S_OK when nothing is counted, else S_FALSE.
HRESULT ModuleCanUnloadNow();

struct LibraryClass {
  CLSID clsid;
  IClassFactory* factory;  // lives as long as the library
  // What the class's registration writes; clsid, server_key and server_path
  // are filled in by RegisterLibraryClasses.
  ClassRegistration registration;
};

// The class object of clsid, as interface iid; CLASS_E_CLASSNOTAVAILABLE
// when the library does not serve the class.
HRESULT GetLibraryClassObject(std::span<const LibraryClass> classes, const CLSID& clsid, const IID& iid,
                              void** out);

// Registers every class with InprocServer32 = the file of the library that
// holds address_in_library. The first failure, as an HRESULT.
HRESULT RegisterLibraryClasses(std::span<const LibraryClass> classes, const void* address_in_library);
// Removes every class's registration. The first failure, as an HRESULT.
HRESULT UnregisterLibraryClasses(std::span<const LibraryClass> classes);

// Registers the type library of a library's classes, held by the library
// that holds address_in_library (type_lib.path is filled in), and removes
// it. The failure, as an HRESULT.
HRESULT RegisterLibraryTypeLib(TypeLibRegistration type_lib, const void* address_in_library);
HRESULT UnregisterLibraryTypeLib(const TypeLibRegistration& type_lib);

// Full path of the shared library or program that holds address; "" when
// none does.
std::string ModuleFileOf(const void* address);

}  // namespace platform

// The exports of a COM library, found by name when the library is loaded.
extern "C" {
platform::HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out);
platform::HRESULT DllCanUnloadNow();
platform::HRESULT DllRegisterServer();
platform::HRESULT DllUnregisterServer();
}
