// Quillcore's entry points: the class objects of Note, Quilladmin and
// NoteNetwork, and the registration of the three classes with the type
// library they name.
#include "engine/note.h"
#include "engine/note_network.h"
#include "engine/quilladmin.h"
#include "platform/com/class_factory.h"
#include "platform/com/module.h"
#include "shared/quillcore_ids.h"

using platform::FAILED;
using platform::HRESULT;

namespace {

// One class object per class, living as long as the library and handed out by DllGetClassObject.
platform::ClassFactory<CNote> g_NoteFactory;
platform::ClassFactory<CQuilladmin> g_QuilladminFactory;
platform::ClassFactory<CNoteNetwork> g_NoteNetworkFactory;

// All three classes share these settings (free threading, the Quillcore type library,
// programmable) and differ only in their names.
platform::ClassRegistration Registration(const char* description, const char* prog_id,
                                         const char* version_independent_prog_id) {
  platform::ClassRegistration reg;
  reg.description = description;
  reg.prog_id = prog_id;
  reg.version_independent_prog_id = version_independent_prog_id;
  reg.threading_model = "Free";
  reg.type_lib = kLibIdQuillcore;
  reg.programmable = true;
  return reg;
}

// A single table serves both class-object lookup by CLSID and registration, so a class added here
// is both creatable and registered.
const platform::LibraryClass kClasses[] = {
    {platform::GuidOf(kClsidNote), &g_NoteFactory,
     Registration("Note Class", kProgIdNote, kVersionIndependentProgIdNote)},
    {platform::GuidOf(kClsidQuilladmin), &g_QuilladminFactory,
     Registration("Quilladmin Class", kProgIdQuilladmin, kVersionIndependentProgIdQuilladmin)},
    {platform::GuidOf(kClsidNoteNetwork), &g_NoteNetworkFactory,
     Registration("NoteNetwork Class", kProgIdNoteNetwork, kVersionIndependentProgIdNoteNetwork)},
};

const platform::TypeLibRegistration kTypeLib = {kLibIdQuillcore, kQuillcoreTypeLibVersion, kQuillcoreTypeLibHelp, ""};

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out) {
  return platform::GetLibraryClassObject(kClasses, clsid, iid, out);
}

HRESULT DllCanUnloadNow() { return platform::ModuleCanUnloadNow(); }

HRESULT DllRegisterServer() {
  // Gives an address inside this library, from which the registrar can find the library it writes
  // into InprocServer32.
  HRESULT hr = platform::RegisterLibraryClasses(kClasses, reinterpret_cast<const void*>(&DllRegisterServer));
  // The type library is registered only once every class has been; a class failure returns early
  // and skips it.
  return FAILED(hr) ? hr : platform::RegisterLibraryTypeLib(kTypeLib, reinterpret_cast<const void*>(&DllRegisterServer));
}

HRESULT DllUnregisterServer() {
  HRESULT hr = platform::UnregisterLibraryClasses(kClasses);
  // Class keys are removed first, and the type library is left in place when that removal fails.
  return FAILED(hr) ? hr : platform::UnregisterLibraryTypeLib(kTypeLib);
}

}  // extern "C"
