// Test support: a COM library serving CTestCalc in process, as the tests
// load it through InprocServer32.
#include "platform/com/module.h"
#include "platform/com/test_calc.h"

namespace {

using platform::testing::g_test_calc_factory;
using platform::testing::kClsidTestCalc;

// The registry entries written for CTestCalc; the "Free" threading model matches the free-threaded
// objects of this layer.
platform::ClassRegistration TestCalcRegistration() {
  platform::ClassRegistration reg;
  reg.description = "TestCalc Class";
  reg.prog_id = "Quillet.TestCalc.1";
  reg.version_independent_prog_id = "Quillet.TestCalc";
  reg.threading_model = "Free";
  return reg;
}

// The one class this library serves: looked up by CLSID in DllGetClassObject and written or
// removed by the register functions.
const platform::LibraryClass kClasses[] = {{kClsidTestCalc, &g_test_calc_factory, TestCalcRegistration()}};

}  // namespace

extern "C" {

// Exported with C linkage so it can be found by its plain name.
platform::HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out) {
  return platform::GetLibraryClassObject(kClasses, clsid, iid, out);
}

platform::HRESULT DllCanUnloadNow() { return platform::ModuleCanUnloadNow(); }

platform::HRESULT DllRegisterServer() {
  // Passes the address of one of this library's own functions along with the class table.
  return platform::RegisterLibraryClasses(kClasses, reinterpret_cast<const void*>(&DllRegisterServer));
}

platform::HRESULT DllUnregisterServer() { return platform::UnregisterLibraryClasses(kClasses); }

}  // extern "C"
