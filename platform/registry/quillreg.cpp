// quillreg: the administrator's command for registry values, with reg.exe's
// syntax.
//
//   quillreg query KEY [/v NAME | /ve] [/s]
//   quillreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   quillreg delete KEY [/v NAME | /ve | /va] [/f]
//   quillreg regsvr LIBRARY | unregsvr LIBRARY
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/terminal.h"
#include "platform/text/codepage.h"
#include "quillet_version.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
using platform::RegValue;

// Printed to standard output with exit code 0 when help is asked for, and to standard error with
// exit code 1 when no arguments are given.
constexpr char kUsage[] =
    "Usage:\n"
    "  quillreg query KEY [/v NAME | /ve] [/s]\n"
    "  quillreg add KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]\n"
    "  quillreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  quillreg regsvr LIBRARY\n"
    "  quillreg unregsvr LIBRARY\n"
    "\n"
    "KEY     ROOT\\SubKey, ROOT being HKLM, HKCU or HKCR (or their long names)\n"
    "/v      the value NAME; /ve the key's default value; /va every value of the key\n"
    "/s      query every key below KEY as well\n"
    "/t      the type of the value to add (default REG_SZ)\n"
    "/d      the data: text, a number (decimal or 0x hexadecimal) or hexadecimal bytes\n"
    "/f      change or delete without asking\n"
    "regsvr  runs the COM library's DllRegisterServer; unregsvr its DllUnregisterServer\n"
    "--version  shows the version of quillreg\n"
    "\n"
    "The machine hive lives under $QUILLET_ROOT/registry (default /var/lib/quillet).\n";

// Filled by ParseArgs from the arguments after the operation, then read by Query, Add or Delete;
// only ParseArgs writes it.
struct Options {
  std::string op;
  RegRoot root = RegRoot::kLocalMachine;
  std::string subkey;                 // ANSI
  std::optional<std::string> value;   // ANSI; "" is the default value
  bool all_values = false;            // /va
  bool recurse = false;               // /s
  bool force = false;                 // /f
  // Kept lower-case so BuildValue can compare it against "reg_sz", "reg_dword" and "reg_binary"
  // exactly; a repeated /t overwrites it.
  std::string type = "reg_sz";        // case-folded, as /t is read
  std::string data;                   // UTF-8, as given
};

// Returns 1 so a caller can hand the result straight back as the exit code.
int Fail(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return 1;
}

// An empty op gives "quillreg /?"; "add" gives "quillreg add /?".
int SyntaxError(const std::string& op) {
  std::fprintf(stderr, "ERROR: Invalid syntax.\nType \"quillreg %s/?\" for usage.\n",
               op.empty() ? "" : (op + " ").c_str());
  return 1;
}

// A key deleted since it was opened gets the same message as a missing one; codes with no message
// of their own are printed as numbers.
std::string StatusText(RegStatus status) {
  switch (status) {
    case platform::kRegNotFound:
    case platform::kRegKeyDeleted: return "The system was unable to find the specified registry key or value.";
    case platform::kRegAccessDenied: return "Access is denied.";
    case platform::kRegInvalidParameter: return "The key name is not valid.";
    default: return "The registry could not be read or written (error " + std::to_string(status) + ").";
  }
}

// Without a terminal on standard input nothing is asked and the answer is no, so an unforced
// change run from a script is cancelled. Only an answer starting with y or Y counts as yes; end of
// input reads as empty, so it counts as no.
bool Ask(const std::string& question) {
  if (!platform::StdinIsTerminal()) return false;
  std::printf("%s (Yes/No)? ", question.c_str());
  std::fflush(stdout);
  std::string answer;
  std::getline(std::cin, answer);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// argv[1] is the operation and argv[2] the key. For example, "HKLM\Software\Foo\" gives root HKLM
// and subkey "Software\Foo", because trailing backslashes are stripped. A bare "HKCU" gives subkey
// "", since substr up to npos takes the whole string as the root name.
bool ParseArgs(int argc, char** argv, Options* o) {
  if (argc < 3) return false;
  o->op = platform::AnsiFoldCase(argv[1]);
  std::string key = platform::Utf8ToAnsi(argv[2]);
  size_t slash = key.find('\\');
  if (!platform::ParseRegRoot(key.substr(0, slash), &o->root)) return false;
  o->subkey = slash == std::string::npos ? "" : key.substr(slash + 1);
  while (!o->subkey.empty() && o->subkey.back() == '\\') o->subkey.pop_back();
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    // A flag needs at least one letter after a leading '/' or '-'.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    std::string flag = platform::AnsiFoldCase(arg.substr(1));
    bool has_next = i + 1 < argc;
    // A second /v or /ve, or a /v, /t or /d with nothing after it, reaches the final else and is a
    // syntax error. A repeated /t or /d keeps the last one.
    if (flag == "v" && has_next && !o->value) o->value = platform::Utf8ToAnsi(argv[++i]);
    else if (flag == "ve" && !o->value) o->value = "";
    else if (flag == "va") o->all_values = true;
    else if (flag == "s") o->recurse = true;
    else if (flag == "f") o->force = true;
    else if (flag == "t" && has_next) o->type = platform::AnsiFoldCase(argv[++i]);
    else if (flag == "d" && has_next) o->data = argv[++i];
    else return false;
  }
  return true;
}

// The long root name is used, so an HKCR key shows as HKEY_CLASSES_ROOT\... and not under
// HKLM\SOFTWARE\Classes.
std::string DisplayKey(const Options& o, const std::string& subkey) {
  std::string path(platform::RegRootName(o.root));
  if (!subkey.empty()) path += "\\" + subkey;
  return platform::AnsiToUtf8(path);
}

// Types 0 to 4 take their names from the table, and any other type prints as REG_TYPE_n. REG_SZ
// text stops at its first NUL. A 4-byte DWORD is little-endian: bytes 01 00 00 00 print as 0x1.
// Every other value prints as hex bytes, so {0xAB, 0x01} becomes "AB01".
std::string FormatValue(const platform::NamedValue& nv) {
  static const char* const kTypes[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD"};
  const RegValue& v = nv.value;
  std::string type = v.type < 5 ? kTypes[v.type] : "REG_TYPE_" + std::to_string(v.type);
  std::string data;
  char buf[16];
  if (v.type == platform::kRegSz) {
    std::string text(v.data.begin(), v.data.end());
    data = platform::AnsiToUtf8(text.substr(0, text.find('\0')));
  } else if (v.type == platform::kRegDword && v.data.size() == 4) {
    // The top byte is widened to uint32_t before the 24-bit shift; the lower bytes stay within int
    // range after promotion.
    uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "0x%x", n);
    data = buf;
  } else {
    for (uint8_t b : v.data) {
      std::snprintf(buf, sizeof buf, "%02X", b);
      data += buf;
    }
  }
  std::string name = nv.name.empty() ? "(Default)" : platform::AnsiToUtf8(nv.name);
  return "    " + name + "    " + type + "    " + data;
}

// Both lists are read before anything is printed, so a key that fails to enumerate prints no
// header. Value names match without regard to case. found_value is shared through the recursion,
// and the first child that fails stops the whole walk with its status.
RegStatus QueryKey(const Options& o, const std::string& subkey, bool* found_value) {
  RegKey key;
  RegStatus status = RegKey::Open(o.root, subkey, &key);
  if (status != platform::kRegSuccess) return status;
  std::vector<platform::NamedValue> values;
  std::vector<std::string> children;
  if ((status = key.EnumValues(&values)) != platform::kRegSuccess ||
      (status = key.EnumSubKeys(&children)) != platform::kRegSuccess)
    return status;
  std::printf("\n%s\n", DisplayKey(o, subkey).c_str());
  for (const auto& nv : values) {
    if (o.value && !platform::AnsiEqualNoCase(nv.name, *o.value)) continue;
    std::printf("%s\n", FormatValue(nv).c_str());
    *found_value = true;
  }
  for (const std::string& child : children) {
    std::string path = subkey.empty() ? child : subkey + "\\" + child;
    if (o.recurse) {
      if ((status = QueryKey(o, path, found_value)) != platform::kRegSuccess) return status;
    } else if (!o.value) {
      std::printf("\n%s", DisplayKey(o, path).c_str());
    }
  }
  // Closes the child list with a newline, but only when one was printed.
  if (!o.recurse && !o.value && !children.empty()) std::printf("\n");
  return platform::kRegSuccess;
}

int Query(const Options& o) {
  bool found_value = false;
  RegStatus status = QueryKey(o, o.subkey, &found_value);
  if (status != platform::kRegSuccess) return Fail(StatusText(status));
  // With /v or /ve, the key headers may already be printed, but if no key had the value the
  // command still fails as not found.
  if (o.value && !found_value) return Fail(StatusText(platform::kRegNotFound));
  return 0;
}

// A false result becomes a syntax error in Add; an unknown /t type is false.
bool BuildValue(const Options& o, RegValue* value) {
  if (o.type == "reg_sz") {
    *value = RegValue::String(platform::Utf8ToAnsi(o.data));
    return true;
  }
  if (o.type == "reg_dword") {
    // Empty data stores 0. Base 0 lets stoull read "0x10" as 16 and "010" as octal 8.
    std::string d = o.data.empty() ? "0" : o.data;
    size_t used = 0;
    unsigned long long n = 0;
    try {
      n = std::stoull(d, &used, 0);
    } catch (const std::exception&) {
      return false;
    }
    // Trailing text such as "12ab" is refused because used stops short. A leading '-' is refused,
    // since stoull would wrap it, and anything above 32 bits is refused too.
    if (used != d.size() || d[0] == '-' || n > 0xFFFFFFFFull) return false;
    *value = RegValue::Dword(static_cast<uint32_t>(n));
    return true;
  }
  if (o.type == "reg_binary") {
    // Each pair of characters is one hex byte: "0aFF" gives {0x0A, 0xFF}. Empty data gives no
    // bytes. A pair like "1g" parses only one character, so used is 1 and the data is refused.
    if (o.data.size() % 2 != 0) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < o.data.size(); i += 2) {
      size_t used = 0;
      try {
        bytes.push_back(static_cast<uint8_t>(std::stoul(o.data.substr(i, 2), &used, 16)));
      } catch (const std::exception&) {
        return false;
      }
      if (used != 2) return false;
    }
    *value = RegValue::Binary(std::move(bytes));
    return true;
  }
  return false;
}

int Add(const Options& o) {
  RegValue value;
  // The value is built before the key is touched, so bad data creates nothing. Without /v or /ve,
  // add only creates the key.
  if (o.all_values || o.recurse || !BuildValue(o, &value)) return SyntaxError("add");
  RegKey key;
  RegStatus status = RegKey::Create(o.root, o.subkey, &key);
  // A key the user may only read is refused before anything is asked.
  if (status == platform::kRegSuccess && !key.writable()) status = platform::kRegAccessDenied;
  if (status == platform::kRegSuccess && o.value) {
    RegValue old;
    // The overwrite question is asked only without /f and only when the value already exists.
    if (!o.force && key.QueryValue(*o.value, &old) == platform::kRegSuccess &&
        !Ask("Value " + (o.value->empty() ? std::string("(Default)") : platform::AnsiToUtf8(*o.value)) +
             " exists, overwrite")) {
      std::printf("The operation was cancelled.\n");
      return 1;
    }
    status = key.SetValue(*o.value, value);
  }
  if (status != platform::kRegSuccess) return Fail(StatusText(status));
  std::printf("The operation completed successfully.\n");
  return 0;
}

int Delete(const Options& o) {
  // /s is refused, and so is a single value combined with /va.
  if (o.recurse || (o.value && o.all_values)) return SyntaxError("delete");
  if (o.subkey.empty() && !o.value && !o.all_values) return Fail("A root key cannot be deleted.");
  RegKey key;
  // Open always gives a read-only key, so Create follows it only to get a writable one once the
  // key is known to exist.
  RegStatus status = RegKey::Open(o.root, o.subkey, &key);  // never create what is to be deleted
  if (status == platform::kRegSuccess) status = RegKey::Create(o.root, o.subkey, &key);
  if (status == platform::kRegSuccess && !key.writable()) status = platform::kRegAccessDenied;
  if (status != platform::kRegSuccess) return Fail(StatusText(status));
  std::string question = o.value ? "Delete the registry value " +
                                       (o.value->empty() ? std::string("(Default)") : platform::AnsiToUtf8(*o.value))
                         : o.all_values ? "Delete all values under the registry key " + DisplayKey(o, o.subkey)
                                        : "Permanently delete the registry key " + DisplayKey(o, o.subkey);
  if (!o.force && !Ask(question)) {
    std::printf("The operation was cancelled.\n");
    return 1;
  }
  if (o.value) {
    status = key.DeleteValue(*o.value);
  } else if (o.all_values) {
    std::vector<platform::NamedValue> values;
    status = key.EnumValues(&values);
    // Stops at the first failure; values already deleted stay deleted.
    for (size_t i = 0; status == platform::kRegSuccess && i < values.size(); ++i)
      status = key.DeleteValue(values[i].name);
  } else {
    // An empty subkey makes DeleteTree remove this key itself and every key below it.
    status = key.DeleteTree("");
  }
  if (status != platform::kRegSuccess) return Fail(StatusText(status));
  std::printf("The operation completed successfully.\n");
  return 0;
}

// Registers or unregisters the classes of a COM library, as regsvr32 does.
int RegisterServer(const std::string& op, int argc, char** argv) {
  // Exactly one library argument is accepted.
  if (argc != 3) return SyntaxError(op);
  // A bare file name means the one in the current folder, not a search.
  std::string path = argv[2];
  // Any path containing a slash is used as given.
  if (path.find('/') == std::string::npos) path = "./" + path;
  bool registering = op == "regsvr";
  platform::HRESULT hr =
      registering ? platform::RegisterServerLibrary(path) : platform::UnregisterServerLibrary(path);
  const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
  if (platform::FAILED(hr)) {
    char code[16];
    // The HRESULT is printed as eight hex digits after the reason chosen below.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
    std::string reason = hr == platform::HRESULT_MOD_NOT_FOUND ? "the library could not be loaded"
                         : hr == platform::CO_E_ERRORINDLL    ? std::string("it does not export ") + entry
                                                              : std::string(entry) + " failed";
    return Fail(path + ": " + reason + " (" + code + ").");
  }
  std::printf("%s in %s succeeded.\n", entry, path.c_str());
  return 0;
}

}  // namespace

// A help flag anywhere wins over the operation. The operation is compared case-folded, so "QUERY"
// works the same as "query".
int main(int argc, char** argv) {
  std::string first = argc > 1 ? platform::AnsiFoldCase(argv[1]) : "";
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    help = help || a == "/?" || a == "-?" || a == "-h" || a == "--help";
  }
  // Only a lone --version prints the version; with any other argument it reaches the checks below.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("quillreg %s\n", QUILLET_VERSION);
    return 0;
  }
  if (argc < 2 || help) {
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 1;
  }
  if (first == "regsvr" || first == "unregsvr") return RegisterServer(first, argc, argv);
  Options o;
  // An unknown operation gets the general syntax message, "quillreg /?".
  if (first != "query" && first != "add" && first != "delete") return SyntaxError("");
  if (!ParseArgs(argc, argv, &o)) return SyntaxError(first);
  if (first == "query") return Query(o);
  if (first == "add") return Add(o);
  return Delete(o);
}
