// The registry: three root keys over hive files shared by every process of a
// machine.
//
// HKLM is $QUILLET_ROOT/registry/HKLM.reg; HKCR is HKLM\SOFTWARE\Classes;
// HKCU is $QUILLET_ROOT/registry/users/<user>.reg when QUILLET_ROOT is set,
// else ~/.config/quillet/HKCU.reg. Every call reads the hive afresh, so a
// change made by another process is seen at once. Every change locks the hive
// (an advisory lock on "<hive>.lock"), re-reads it, and replaces the file
// atomically, so a crash never leaves a half-written hive and two processes
// never lose each other's changes.
//
// A hive whose text has faults is read as far as it can be: each fault is
// reported once on standard error as "<file>:<line>: <what>", and the values
// that could be read are used. Before such a hive is rewritten, its text is
// kept beside it as "<hive>.bad".
//
// Results are Windows error codes: kRegSuccess, kRegNotFound, ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hive.h"

namespace platform {

using RegStatus = long;
constexpr RegStatus kRegSuccess = 0;
constexpr RegStatus kRegNotFound = 2;        // ERROR_FILE_NOT_FOUND
constexpr RegStatus kRegAccessDenied = 5;    // ERROR_ACCESS_DENIED
constexpr RegStatus kRegInvalidParameter = 87;
constexpr RegStatus kRegKeyDeleted = 1018;   // ERROR_KEY_DELETED

enum class RegRoot { kLocalMachine, kCurrentUser, kClassesRoot };

// Long name of a root ("HKEY_LOCAL_MACHINE"), as reg.exe prints it.
std::string_view RegRootName(RegRoot root);
// Reads "HKLM", "HKEY_LOCAL_MACHINE", "HKCU", "HKCR" ... without regard to case.
bool ParseRegRoot(std::string_view name, RegRoot* root);
// The hive file behind a root.
std::string HivePath(RegRoot root);

// An open key. Keys are cheap values: they name a path and an access mode;
// nothing is held open between calls.
class RegKey {
 public:
  RegKey() = default;

  // Opens root\subkey with full access, creating it and every key above it
  // if missing. Fails with kRegAccessDenied when the hive cannot be written
  // (a user without rights on the machine hive): callers then see every
  // value as missing, as Windows shows HKLM to such a user.
  static RegStatus Create(RegRoot root, std::string_view subkey, RegKey* key);

  // Opens root\subkey for reading only; fails with kRegNotFound if missing.
  static RegStatus Open(RegRoot root, std::string_view subkey, RegKey* key);

  // kRegNotFound when the value is missing; kRegKeyDeleted when the key has
  // been deleted since it was opened.
  RegStatus QueryValue(std::string_view name, RegValue* value) const;
  // REQUIRES: a key opened by Create (else kRegAccessDenied).
  RegStatus SetValue(std::string_view name, const RegValue& value) const;
  RegStatus DeleteValue(std::string_view name) const;
  // Removes subkey (relative to this key; "" is this key itself) with every
  // key below it.
  RegStatus DeleteTree(std::string_view subkey) const;

  RegStatus EnumValues(std::vector<NamedValue>* values) const;
  RegStatus EnumSubKeys(std::vector<std::string>* names) const;

  // Full path, root's long name first.
  const std::string& path() const { return path_; }

 private:
  RegKey(std::string hive, std::string path, bool writable)
      : hive_(std::move(hive)), path_(std::move(path)), writable_(writable) {}

  std::string hive_;
  std::string path_;
  bool writable_ = false;
};

}  // namespace platform
