// Registration of COM classes and type libraries in HKCR, as a class's
// registration script and RegisterTypeLib write them.
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace platform {

struct ClassRegistration {
  std::string clsid;                        // "{...}"
  std::string description;                  // default value of the class keys
  std::string prog_id;                      // "Server.Class.1"
  std::string version_independent_prog_id;  // "Server.Class"
  std::string server_key;                   // "LocalServer32" or "InprocServer32"
  std::string server_path;                  // full path of the module
  std::string threading_model;              // value ThreadingModel; "" for none
  std::string app_id;                       // value AppID; "" for none
  std::string type_lib;                     // subkey TypeLib; "" for none
  bool programmable = false;                // empty subkey Programmable
};

// Writes the ProgID, the version-independent ProgID (with CurVer) and
// CLSID\{clsid} with the keys and values the registration asks for.
RegStatus RegisterClass(const ClassRegistration& reg);
// Removes the three keys with everything below them. Missing keys are no
// error.
RegStatus UnregisterClass(const ClassRegistration& reg);

struct TypeLibRegistration {
  std::string libid;        // "{...}"
  std::string version;      // "1.0"
  std::string help_string;  // default value of the version key
  std::string path;         // the module holding the library
};

// Writes TypeLib\{libid}\version with 0\win32, FLAGS and HELPDIR.
RegStatus RegisterTypeLib(const TypeLibRegistration& reg);
// Removes TypeLib\{libid}\version, and TypeLib\{libid} when nothing else is
// left under it.
RegStatus UnregisterTypeLib(const TypeLibRegistration& reg);

// Sets a text value of HKCR\key (name "" is the default value), creating
// the key.
RegStatus SetClassesText(const std::string& key, const std::string& name, const std::string& text);

}  // namespace platform
