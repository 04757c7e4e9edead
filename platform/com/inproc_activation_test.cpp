// In-process activation: the test library is registered in a fresh machine
// root by its own DllRegisterServer and loaded through InprocServer32.
#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/test_calc.h"
#include "platform/com/task_memory.h"
#include "platform/registry/registry.h"
#include "platform/testing/library_unload.h"
#include "platform/testing/scoped_machine.h"

namespace platform {
namespace {

using testing::CTestCalc;
using testing::ITestCalc;
using testing::kClsidTestCalc;
using testing::TestAnswer;
using testing::TestRequest;

// The library's DllRegisterServer writes its realpath as InprocServer32, so this macro must hold
// the resolved full path for the comparisons below to match.
const std::string kLibrary = COM_TEST_LIBRARY;
const std::string kClassKey = "CLSID\\" + FormatGuid(kClsidTestCalc);

// Reads a string value of HKCR\key, dropping the last byte of its data as the terminator; "?" for
// a missing key or value, which no expectation equals.
std::string ClassesText(const std::string& key, const std::string& name = "") {
  RegKey k;
  RegValue v;
  if (RegKey::Open(RegRoot::kClassesRoot, key, &k) != kRegSuccess || k.QueryValue(name, &v) != kRegSuccess) return "?";
  return std::string(v.data.begin(), v.data.end() - 1);
}

class ComInprocTest : public ::testing::Test {
 protected:
  // machine_ is constructed before SetUp runs, so each test's registration lands in its own root.
  void SetUp() override { ASSERT_EQ(RegisterServerLibrary(kLibrary), S_OK); }

  static HRESULT LibraryCanUnloadNow() { return platform::testing::LibraryCanUnloadNow(kLibrary); }

  platform::testing::ScopedMachine machine_;
};

TEST_F(ComInprocTest, RegisteredLibraryServesTheClass) {
  EXPECT_EQ(ClassesText(kClassKey + "\\InprocServer32"), kLibrary);
  EXPECT_EQ(ClassesText(kClassKey + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(ClassesText("Quillet.TestCalc\\CurVer"), "Quillet.TestCalc.1");

  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstance(kClsidTestCalc, nullptr, CLSCTX_INPROC_SERVER, ITestCalc::kIid, calc.Out()), S_OK);
  uint32_t sum = 0;
  EXPECT_EQ(calc->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42u);
  TestRequest request;
  request.set_name("ann");
  TestAnswer* answer = nullptr;
  EXPECT_EQ(calc->Describe(&request, &answer), S_OK);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->greeting(), "Hello, ann");
  CoTaskMemFree(answer);  // allocated in the library, freed here

  // The object lives in the library, not in this program's copy of the class.
  EXPECT_EQ(CTestCalc::Live(), 0);
  // S_FALSE while calc holds the object, because the object's ComObject keeps the library's module
  // count above zero; releasing the last reference deletes it, and the count drops to zero.
  EXPECT_EQ(LibraryCanUnloadNow(), S_FALSE);
  calc.Reset();
  EXPECT_EQ(LibraryCanUnloadNow(), S_OK);

  // After unregistering, the CLSID tree is gone and activation reports the class as not
  // registered.
  ASSERT_EQ(UnregisterServerLibrary(kLibrary), S_OK);
  RegKey gone;
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, kClassKey, &gone), kRegNotFound);
  EXPECT_EQ(CoCreateInstance(kClsidTestCalc, nullptr, CLSCTX_INPROC_SERVER, ITestCalc::kIid, calc.Out()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComInprocTest, ActivationFailures) {
  // A class the library does not serve; the cases below write its InprocServer32 value.
  constexpr CLSID kOther = GuidOf("{6A1C52EF-3F47-4B8E-9E21-7D04C1B5A903}");
  const std::string other_key = "CLSID\\" + FormatGuid(kOther) + "\\InprocServer32";
  struct Case {
    const char* what;
    std::string library;  // registered for kOther; "" for none
    HRESULT expected;
  };
  // The cases build on each other: the value written for kOther stays and the next case overwrites
  // it, so the unregistered case must come first.
  const Case cases[] = {
      {"not registered", "", REGDB_E_CLASSNOTREG},
      {"library without the class", kLibrary, CLASS_E_CLASSNOTAVAILABLE},
      {"library that is no COM library", "libm.so.6", CO_E_ERRORINDLL},
      {"library missing", machine_.root() + "/missing.so", HRESULT_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Tags each failing expectation with the case's name, since all cases share one set of checks.
    SCOPED_TRACE(c.what);
    if (!c.library.empty()) {
      ASSERT_EQ(SetClassesText(other_key, "", c.library), kRegSuccess);
    }
    // out starts non-null, pointing at itself, so the check below proves a failed activation
    // clears the out-pointer.
    void* out = &out;
    EXPECT_EQ(CoCreateInstance(kOther, nullptr, CLSCTX_INPROC_SERVER, ITestCalc::kIid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }

  // The class is there, the interface is not.
  ComPtr<IClassFactory> not_one;
  EXPECT_EQ(CoCreateInstance(kClsidTestCalc, nullptr, CLSCTX_INPROC_SERVER, IClassFactory::kIid, not_one.Out()),
            E_NOINTERFACE);
  // A registered class with a null out-pointer fails with E_POINTER.
  EXPECT_EQ(CoCreateInstance(kClsidTestCalc, nullptr, CLSCTX_INPROC_SERVER, ITestCalc::kIid, nullptr), E_POINTER);
}

}  // namespace
}  // namespace platform
