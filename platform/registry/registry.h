// The registry: three root keys over hive files shared by every process of a
// machine.
//
// HKLM is $QUILLET_ROOT/registry/HKLM.reg; HKCR is HKLM\SOFTWARE\Classes;
// HKCU is $QUILLET_ROOT/registry/users/<user>.reg when QUILLET_ROOT is set,
// else ~/.config/quillet/HKCU.reg. Every call reads the hive afresh, so a
// change made by another process is seen at once. Every change locks the hive
// (an advisory lock on "<hive>.lock"), re-reads it, and replaces the file
// atomically, so a crash never leaves a half-written hive and two processes
// never lose each other's changes. A rewritten hive keeps the owner, group
// and mode of the file it replaces where the writer may give them (root
// always). A hive is never read or written through a symbolic link under
// its name, and one that is there but cannot be read is never replaced.
//
// Hives mounted at a key: each REG_SZ value of the machine hive's own key
// HKLM\SYSTEM\CurrentControlSet\Control\hivelist names a key by its full path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\...", without regard to case) and holds the
// absolute path of a hive file. That key and every key below it are read
// from and written to that file (the deepest mount point wins), in the same
// format with full key paths; the machine hive's keys there are shadowed.
// Keys in a mounted file outside its mount point are ignored, a mounted file
// mounts nothing, and the hivelist key and the keys above it cannot be
// mounted. A value whose data is not an absolute path is ignored. HKCU has
// no mounts.
//
// Rights follow the files: a change needs write access to the file that
// holds the key and to its folder (for the lock and the replacement).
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
  // in its hive if missing. A key that exists in a hive the caller cannot
  // change (a user without rights on the machine hive) opens for reading
  // only, without the lock: its values read, its changes fail with
  // kRegAccessDenied. Creating a key there fails with kRegAccessDenied.
  static RegStatus Create(RegRoot root, std::string_view subkey, RegKey* key);

  // Opens root\subkey for reading only; fails with kRegNotFound if missing.
  static RegStatus Open(RegRoot root, std::string_view subkey, RegKey* key);

  // kRegNotFound when the value is missing; kRegKeyDeleted when the key has
  // been deleted since it was opened.
  RegStatus QueryValue(std::string_view name, RegValue* value) const;
  // REQUIRES: writable() (else kRegAccessDenied).
  RegStatus SetValue(std::string_view name, const RegValue& value) const;
  RegStatus DeleteValue(std::string_view name) const;
  // Removes subkey (relative to this key; "" is this key itself) with every
  // key below it.
  RegStatus DeleteTree(std::string_view subkey) const;

  RegStatus EnumValues(std::vector<NamedValue>* values) const;
  RegStatus EnumSubKeys(std::vector<std::string>* names) const;

  // Full path, root's long name first.
  const std::string& path() const { return path_; }
  // Whether the key was opened for changes: by Create, with rights on the
  // file that held it then.
  bool writable() const { return writable_; }

 private:
  RegKey(std::string hive, std::string path, bool machine, bool writable)
      : hive_(std::move(hive)), path_(std::move(path)), machine_(machine), writable_(writable) {}

  std::string hive_;  // the root's own hive
  std::string path_;
  bool machine_ = false;  // mounts apply
  bool writable_ = false;
};

}  // namespace platform
