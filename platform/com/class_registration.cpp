/*
 * Writes and removes the HKCR keys of a COM class and of a type library through RegKey. Each
 * registration is a fixed list of SetClassesText calls, and FirstFailure reduces their statuses to
 * the first one that is not kRegSuccess. Removal deletes whole trees with DeleteClassesKey, which
 * counts a missing key as success, so unregistering twice does not fail.
 */
#include "platform/com/class_registration.h"

#include <vector>

namespace platform {
namespace {

// Gets the root through Create with an empty subkey, then deletes key with everything under it;
// kRegNotFound becomes kRegSuccess, so removing an absent registration succeeds.
RegStatus DeleteClassesKey(const std::string& key) {
  RegKey root;
  RegStatus status = RegKey::Create(RegRoot::kClassesRoot, "", &root);
  if (status != kRegSuccess) return status;
  status = root.DeleteTree(key);
  return status == kRegNotFound ? kRegSuccess : status;
}

// Runs the writes in order and gives the first failure.
RegStatus FirstFailure(std::initializer_list<RegStatus> results) {
  // Every write in the braced list has already run, left to right, before this loop starts: a
  // failure does not stop the later writes, it only decides which status is returned.
  for (RegStatus s : results)
    if (s != kRegSuccess) return s;
  return kRegSuccess;
}

}  // namespace

RegStatus SetClassesText(const std::string& key, const std::string& name, const std::string& text) {
  RegKey k;
  RegStatus status = RegKey::Create(RegRoot::kClassesRoot, key, &k);
  return status == kRegSuccess ? k.SetValue(name, RegValue::String(text)) : status;
}

RegStatus RegisterClass(const ClassRegistration& reg) {
  const std::string clsid_key = "CLSID\\" + reg.clsid;
  RegStatus status = FirstFailure({
      SetClassesText(reg.prog_id, "", reg.description),
      SetClassesText(reg.prog_id + "\\CLSID", "", reg.clsid),
      SetClassesText(reg.version_independent_prog_id, "", reg.description),
      SetClassesText(reg.version_independent_prog_id + "\\CLSID", "", reg.clsid),
      SetClassesText(reg.version_independent_prog_id + "\\CurVer", "", reg.prog_id),
      SetClassesText(clsid_key, "", reg.description),
      SetClassesText(clsid_key + "\\ProgID", "", reg.prog_id),
      SetClassesText(clsid_key + "\\VersionIndependentProgID", "", reg.version_independent_prog_id),
      SetClassesText(clsid_key + "\\" + reg.server_key, "", reg.server_path),
  });
  // Optional values are written only when every required key succeeded and no earlier optional
  // write failed; an empty field skips its value or key.
  if (status == kRegSuccess && !reg.threading_model.empty())
    status = SetClassesText(clsid_key + "\\" + reg.server_key, "ThreadingModel", reg.threading_model);
  if (status == kRegSuccess && !reg.app_id.empty()) status = SetClassesText(clsid_key, "AppID", reg.app_id);
  if (status == kRegSuccess && !reg.type_lib.empty())
    status = SetClassesText(clsid_key + "\\TypeLib", "", reg.type_lib);
  // Programmable is an empty key, so creating it is the whole write, and the handle is dropped at
  // once.
  if (status == kRegSuccess && reg.programmable) {
    RegKey k;
    status = RegKey::Create(RegRoot::kClassesRoot, clsid_key + "\\Programmable", &k);
  }
  return status;
}

RegStatus UnregisterClass(const ClassRegistration& reg) {
  // All three deletions run even when one fails; the first failing status is returned.
  return FirstFailure({DeleteClassesKey(reg.prog_id), DeleteClassesKey(reg.version_independent_prog_id),
                       DeleteClassesKey("CLSID\\" + reg.clsid)});
}

RegStatus RegisterTypeLib(const TypeLibRegistration& reg) {
  const std::string key = "TypeLib\\" + reg.libid + "\\" + reg.version;
  // Everything up to and including the last '/', e.g. "/opt/q/libcalc.so" gives "/opt/q/"; with no
  // '/', rfind gives npos, npos + 1 wraps to 0, and the folder is empty.
  const std::string folder = reg.path.substr(0, reg.path.rfind('/') + 1);
  return FirstFailure({SetClassesText(key, "", reg.help_string), SetClassesText(key + "\\0\\win32", "", reg.path),
                       SetClassesText(key + "\\FLAGS", "", "0"), SetClassesText(key + "\\HELPDIR", "", folder)});
}

RegStatus UnregisterTypeLib(const TypeLibRegistration& reg) {
  const std::string lib_key = "TypeLib\\" + reg.libid;
  RegStatus status = DeleteClassesKey(lib_key + "\\" + reg.version);
  RegKey lib;
  std::vector<std::string> left;
  // The libid key goes only when this version's removal succeeded and the key opens and enumerates
  // with no subkeys, so other versions keep it; if opening or enumerating fails, it stays and
  // success is still returned.
  if (status == kRegSuccess && RegKey::Open(RegRoot::kClassesRoot, lib_key, &lib) == kRegSuccess &&
      lib.EnumSubKeys(&left) == kRegSuccess && left.empty())
    status = DeleteClassesKey(lib_key);
  return status;
}

}  // namespace platform
