// One registry hive in memory, and its text form: the `.reg` export format
// that Windows administrators know.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Marrowgate\quillService\1.0\QuilletService]
//   "GroupSrvStg"="/var/lib/quillet/QuilletDB.QL"
//   "ConnPortNum"=dword:0000c5de
//   "ServerConfig"=hex:31,32,37,00,00     (long lists continue after ",\")
//   @="the key's default value"
//
// Names and texts are Windows-1252 in memory and UTF-8 in the file. Key paths
// are full paths with the root's long name first; they compare without regard
// to case and keep the case they were created with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegBinary = 3,
  kRegDword = 4,
};

// A value's type and raw data, as Windows keeps them: a REG_SZ's data holds
// its text and a terminating zero; a REG_DWORD's four little-endian bytes.
// Types other than the three above are kept and written back unchanged.
struct RegValue {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;

  static RegValue String(std::string_view text);
  static RegValue Dword(uint32_t value);
  static RegValue Binary(std::vector<uint8_t> bytes);

  bool operator==(const RegValue&) const = default;
};

struct NamedValue {
  std::string name;  // "" is the key's default value
  RegValue value;

  bool operator==(const NamedValue&) const = default;
};

// One problem found while reading a hive's text: the line it is on (1-based)
// and what is wrong. The line is skipped; everything else is kept.
struct HiveError {
  int line;
  std::string message;
};

class Hive {
 public:
  // Reads a hive's text. Never fails: lines that cannot be read are skipped
  // and listed in *errors.
  static Hive Parse(std::string_view text, std::vector<HiveError>* errors);

  // The text form, which Parse reads back to an equal hive.
  std::string Serialize() const;

  bool HasKey(std::string_view path) const;
  // Creates the key and every missing key above it. Returns true if anything
  // was created.
  bool CreateKey(std::string_view path);
  // Removes the key and every key below it. Returns false if it did not exist.
  bool DeleteTree(std::string_view path);
  // Names of the keys directly below `path`, in the case they were created.
  std::vector<std::string> SubKeys(std::string_view path) const;

  // Null when the key or the value is missing.
  const RegValue* FindValue(std::string_view path, std::string_view name) const;
  // REQUIRES: HasKey(path).
  void SetValue(std::string_view path, std::string_view name, const RegValue& value);
  // Returns false if the key or the value was missing.
  bool DeleteValue(std::string_view path, std::string_view name);
  // REQUIRES: HasKey(path). Values in the order they were first set.
  const std::vector<NamedValue>& Values(std::string_view path) const;

  bool operator==(const Hive&) const = default;

 private:
  struct Key {
    std::string path;  // as created
    std::vector<NamedValue> values;
    bool operator==(const Key&) const = default;
  };
  Key* Find(std::string_view path);
  const Key* Find(std::string_view path) const;

  std::map<std::string, Key> keys_;  // by case-folded path
};

}  // namespace platform
