// The library as client programs meet it: registered by `quillreg regsvr`
// in a fresh machine root, its classes created by CLSID through
// InprocServer32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/library_unload.h"
#include "platform/testing/scoped_machine.h"
#include "shared/com/note_interface.h"
#include "shared/com/note_network_interface.h"
#include "shared/com/quilladmin_interface.h"

namespace {

using namespace platform;
using platform::testing::ChildProcess;

// The built library's path, which is also the value regsvr is expected to write under
// InprocServer32 and the type library's win32 key.
const std::string kLibrary = QUILLCORE_LIBRARY;

// One registered class and the registry text it should leave; `dual` says whether the object must
// also answer IDispatch.
struct ClassCase {
  CLSID guid;
  const char* clsid;
  const char* description;
  const char* prog_id;
  const char* version_independent_prog_id;
  IID iid;
  bool dual;
};

// Only NoteNetwork is not dual; the dual-interface test takes the first entry to be Note, so the
// order matters.
const ClassCase kClassCases[] = {
    {GuidOf(kClsidNote), kClsidNote, "Note Class", kProgIdNote, kVersionIndependentProgIdNote, INote::kIid, true},
    {GuidOf(kClsidQuilladmin), kClsidQuilladmin, "Quilladmin Class", kProgIdQuilladmin, kVersionIndependentProgIdQuilladmin, IQuilladmin::kIid,
     true},
    {GuidOf(kClsidNoteNetwork), kClsidNoteNetwork, "NoteNetwork Class", kProgIdNoteNetwork, kVersionIndependentProgIdNoteNetwork,
     INoteNetwork::kIid, false},
};

// The text of HKCR\key's value, "<missing>" when the key or value is not
// there.
std::string ClassesText(const std::string& key, const std::string& name = "") {
  RegKey k;
  RegValue v;
  if (RegKey::Open(RegRoot::kClassesRoot, key, &k) != kRegSuccess || k.QueryValue(name, &v) != kRegSuccess)
    return "<missing>";
  // The value's raw bytes are cut at the first zero so that a terminator in a string value does
  // not end up in the comparison.
  std::string text(v.data.begin(), v.data.end());
  return text.substr(0, text.find('\0'));
}

bool ClassesKeyExists(const std::string& key) {
  RegKey k;
  return RegKey::Open(RegRoot::kClassesRoot, key, &k) == kRegSuccess;
}

// Each test gets a fresh machine root from ScopedMachine, so registrations do not leak between
// tests.
class QuillcoreLibraryTest : public ::testing::Test {
 protected:
  // Runs quillreg with args; its exit code, its output in *out.
  int Quillreg(const std::vector<std::string>& args, std::string* out = nullptr) {
    // The child runs against the test's machine root; a child that yields no exit code counts as
    // -1.
    ChildProcess reg(QUILLREG, args, {}, machine_.root());
    std::optional<int> code = reg.Wait();
    if (out) *out = reg.Stdout();
    return code.value_or(-1);
  }

  // Asks the loaded library whether it could be unloaded, which shows whether objects or locks are
  // still alive.
  static HRESULT LibraryCanUnloadNow() { return platform::testing::LibraryCanUnloadNow(kLibrary); }

  platform::testing::ScopedMachine machine_;
};

TEST_F(QuillcoreLibraryTest, RegsvrWritesEveryClassAndTheTypeLibraryAndUnregsvrRemovesThem) {
  std::string out;
  ASSERT_EQ(Quillreg({"regsvr", kLibrary}, &out), 0);
  EXPECT_NE(out.find("DllRegisterServer"), std::string::npos);

  for (const ClassCase& c : kClassCases) {
    SCOPED_TRACE(c.description);
    const std::string clsid_key = std::string("CLSID\\") + c.clsid;
    EXPECT_EQ(ClassesText(c.prog_id), c.description);
    EXPECT_EQ(ClassesText(std::string(c.prog_id) + "\\CLSID"), c.clsid);
    EXPECT_EQ(ClassesText(c.version_independent_prog_id), c.description);
    EXPECT_EQ(ClassesText(std::string(c.version_independent_prog_id) + "\\CLSID"), c.clsid);
    // CurVer ties the version-independent ProgID to the versioned one that COM resolves to.
    EXPECT_EQ(ClassesText(std::string(c.version_independent_prog_id) + "\\CurVer"), c.prog_id);
    EXPECT_EQ(ClassesText(clsid_key), c.description);
    EXPECT_EQ(ClassesText(clsid_key + "\\ProgID"), c.prog_id);
    EXPECT_EQ(ClassesText(clsid_key + "\\VersionIndependentProgID"), c.version_independent_prog_id);
    EXPECT_TRUE(ClassesKeyExists(clsid_key + "\\Programmable"));
    EXPECT_EQ(ClassesText(clsid_key + "\\InprocServer32"), kLibrary);
    // Must match the threading model the module writes for all three classes.
    EXPECT_EQ(ClassesText(clsid_key + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(ClassesText(clsid_key + "\\TypeLib"), kLibIdQuillcore);

    // What an administrator sees of it.
    ASSERT_EQ(Quillreg({"query", "HKCR\\" + clsid_key, "/s"}, &out), 0);
    EXPECT_NE(out.find("ThreadingModel    REG_SZ    Free"), std::string::npos) << out;
    EXPECT_NE(out.find(clsid_key + "\\Programmable"), std::string::npos) << out;
  }
  const std::string typelib_key = std::string("TypeLib\\") + kLibIdQuillcore + "\\1.0";
  EXPECT_EQ(ClassesText(typelib_key), "Quillcore 1.0 Type Library");
  EXPECT_EQ(ClassesText(typelib_key + "\\0\\win32"), kLibrary);

  // Unregistering must remove the class, ProgID and type-library keys yet keep the shared CLSID
  // root.
  ASSERT_EQ(Quillreg({"unregsvr", kLibrary}), 0);
  for (const ClassCase& c : kClassCases) {
    EXPECT_FALSE(ClassesKeyExists(std::string("CLSID\\") + c.clsid));
    EXPECT_FALSE(ClassesKeyExists(c.prog_id));
    EXPECT_FALSE(ClassesKeyExists(c.version_independent_prog_id));
  }
  EXPECT_FALSE(ClassesKeyExists(std::string("TypeLib\\") + kLibIdQuillcore));
  EXPECT_TRUE(ClassesKeyExists("CLSID"));
}

TEST_F(QuillcoreLibraryTest, QuillregReportsALibraryItCannotUse) {
  std::string out;
  // A missing file, a missing argument and an extra argument each give exit code 1, while /?
  // prints both usages and exits 0.
  EXPECT_EQ(Quillreg({"regsvr", machine_.root() + "/missing.so"}), 1);
  EXPECT_EQ(Quillreg({"regsvr"}), 1);
  EXPECT_EQ(Quillreg({"regsvr", kLibrary, "extra"}), 1);
  EXPECT_EQ(Quillreg({"/?"}, &out), 0);
  EXPECT_NE(out.find("quillreg regsvr LIBRARY"), std::string::npos);
  EXPECT_NE(out.find("quillreg unregsvr LIBRARY"), std::string::npos);
}

TEST_F(QuillcoreLibraryTest, EachClassIsCreatedByClsidAndAnswersItsInterfaces) {
  // Registers inside the test process instead of through quillreg, so that CoCreateInstance can
  // find the classes.
  ASSERT_EQ(RegisterServerLibrary(kLibrary), S_OK);
  const IID kAll[] = {IUnknown::kIid, IDispatch::kIid, INote::kIid, IQuilladmin::kIid, INoteNetwork::kIid,
                      IClassFactory::kIid};
  for (const ClassCase& c : kClassCases) {
    SCOPED_TRACE(c.description);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(c.guid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, object.Out()), S_OK);
    // A live object keeps the library from unloading; once the last reference is released the same
    // query must answer S_OK.
    EXPECT_EQ(LibraryCanUnloadNow(), S_FALSE);
    for (const IID& iid : kAll) {
      // An object answers only IUnknown, its own interface and, when dual, IDispatch; every other
      // interface, IClassFactory included, must give E_NOINTERFACE and leave the out pointer null.
      bool expected = iid == IUnknown::kIid || iid == c.iid || (iid == IDispatch::kIid && c.dual);
      ComPtr<IUnknown> answer;
      EXPECT_EQ(object->QueryInterface(iid, answer.Out()), expected ? S_OK : E_NOINTERFACE) << FormatGuid(iid);
      EXPECT_EQ(static_cast<bool>(answer), expected);
    }
    object.Reset();
    EXPECT_EQ(LibraryCanUnloadNow(), S_OK);
  }
}

TEST_F(QuillcoreLibraryTest, DualInterfacesKeepIDispatchInTheirVtableAndAnswerItNotImplemented) {
  ASSERT_EQ(RegisterServerLibrary(kLibrary), S_OK);
  ComPtr<INote> note;
  ASSERT_EQ(CoCreateInstance(kClassCases[0].guid, nullptr, CLSCTX_INPROC_SERVER, INote::kIid, note.Out()), S_OK);
  uint32_t count = 7;
  EXPECT_EQ(note->GetTypeInfoCount(&count), E_NOTIMPL);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(note.As(&dispatch), S_OK);
  // A dual interface derives from IDispatch, so QueryInterface for IDispatch returns the same
  // pointer as INote.
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(note.Get()));  // one vtable
}

}  // namespace
