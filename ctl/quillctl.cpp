// quillctl: Quillet for terminals and scripts, built on Quillcore's objects
// alone (it never talks to the network itself).
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/failure_text.h"
#include "platform/coding.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/terminal.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"
#include "platform/machine.h"
#include "platform/service/service_control.h"
#include "platform/text/codepage.h"
#include "shared/com/note_interface.h"
#include "shared/com/note_server_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/config/multicast_address.h"
#include "shared/crypto/password_cipher.h"
#include "shared/quillcore_ids.h"
#include "shared/records/archive_summary.h"
#include "shared/records/archived_note.h"
#include "shared/records/client_config.h"
#include "shared/records/name_list.h"
#include "shared/records/note_record.h"
#include "shared/records/note_server_records.h"
#include "shared/wire/request.h"
#include "quillet_version.h"

namespace {

using platform::BSTR;
using platform::ComPtr;
using platform::FAILED;
using platform::HRESULT;
using platform::SUCCEEDED;
using platform::VARIANT;

constexpr char kUsage[] =
    "Usage: quillctl [OPTION]... COMMAND [ARG]...\n"
    "\n"
    "Read and post Quillet notes from a terminal or a script, list and join\n"
    "groups, and (with --admin) manage the users, groups, archive and settings\n"
    "of Quillet Service. The server is the one this machine's Quillet settings\n"
    "name, or else the one that answers on the multicast group.\n"
    "\n"
    "Commands:\n"
    "  watch [--json]             print each arriving note until interrupted\n"
    "  post [-u USER/MACHINE]... [-g GROUP]... [TEXT]...\n"
    "                             post a note (no address: to everybody)\n"
    "  groups                     list all groups\n"
    "  my-groups                  list the groups you are in\n"
    "  join GROUP                 join a group\n"
    "  leave GROUP                leave a group\n"
    "  members GROUP              list the members of a group\n"
    "  active                     list the users logged in now\n"
    "\n"
    "Administration (with --admin):\n"
    "  users                      list all users\n"
    "  add-user USER/MACHINE      add a user with the server's defaults\n"
    "  delete-user USER/MACHINE   delete a user\n"
    "  user-prefs USER/MACHINE [get | set NAME=VALUE...]\n"
    "                             show or change a user's preferences\n"
    "  add-group GROUP            add a group\n"
    "  delete-group GROUP         delete a group\n"
    "  archive                    list the archived notes\n"
    "  note ID                    show an archived note\n"
    "  delete-note ID             delete an archived note\n"
    "  server-prefs [get | set NAME=VALUE...]\n"
    "                             show or change the server's preferences\n"
    "\n"
    "Options (before the command):\n"
    "  --user NAME           log in as NAME (default: your login name)\n"
    "  --machine NAME        log in from machine NAME (default: this computer's\n"
    "                        name)\n"
    "  --no-multicast        receive everything by unicast\n"
    "  --admin               log in as an administrator\n"
    "  --password-file FILE  read the administrator password from the first line\n"
    "                        of FILE\n"
    "  --log FILE            write the engine log to FILE\n"
    "  --verbose             make the engine log verbose\n"
    "  -h, --help            show this help; after a command, that command's help\n"
    "      --version         show the version of quillctl\n"
    "\n"
    "Environment:\n"
    "  QUILLCTL_PASSWORD     the administrator password, when no --password-file is\n"
    "                        given; with neither, quillctl asks on the terminal\n"
    "  QUILLET_ROOT          the machine root, which holds this machine's Quillet\n"
    "                        settings (default: /var/lib/quillet)\n"
    "  QUILLET_COMPUTERNAME, QUILLET_USERNAME\n"
    "                        stand in for this computer's name and your login name\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the request failed, or the server refused it\n"
    "  2  bad input: an unknown command or option, a missing or wrong argument, a\n"
    "     password file that cannot be read\n"
    "  3  no server: none answered, or the one found could not be reached\n"
    "  4  the server refused the login: wrong password, not an administrator, an\n"
    "     unknown user, or logged in from another machine\n"
    "\n"
    "Examples:\n"
    "  quillctl watch\n"
    "  quillctl post -g staff 'Fire drill at three'\n"
    "  echo 'Build is green' | quillctl post -u ann/pc7\n"
    "  quillctl --admin --user Administrator server-prefs set max-archived-notes=500\n"
    "\n"
    "Run 'quillctl COMMAND --help' for more on a command.\n";

struct Options {
  std::string user, machine, password_file, log;
  bool admin = false, multicast = true, verbose = false, json = false;
  std::string command;
  std::vector<std::string> args;
};

// The command being run, so that a usage error points to its help.
std::string g_command;

int Usage(const std::string& error) {
  std::fprintf(stderr, "quillctl: %s\nTry 'quillctl %s%s--help'.\n", error.c_str(), g_command.c_str(),
               g_command.empty() ? "" : " ");
  return kExitUsage;
}

int Fail(const std::string& what, HRESULT hr, uint32_t code = 0) {
  std::fprintf(stderr, "quillctl: %s failed: %s\n", what.c_str(), FailureReason(hr, code).c_str());
  return kExitFailed;
}

struct Bstr {
  explicit Bstr(const std::string& text) : value(platform::AnsiToBstr(platform::Utf8ToAnsi(text))) {}
  ~Bstr() { platform::SysFreeString(value); }
  BSTR value;
};

// A byte-array VARIANT that frees itself.
struct Bytes {
  Bytes() { platform::VariantInit(&v); }
  explicit Bytes(std::span<const uint8_t> bytes) : Bytes() { platform::MakeByteArrayVariant(bytes, &v); }
  ~Bytes() { platform::VariantClear(&v); }
  std::vector<uint8_t> get() const {
    std::vector<uint8_t> b;
    platform::ReadByteArrayVariant(v, &b);
    return b;
  }
  VARIANT v;
};

std::string Out(const std::string& ansi) { return platform::AnsiToUtf8(ansi); }

bool SplitUser(const std::string& text, std::string* user, std::string* machine) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
  *user = platform::Utf8ToAnsi(text.substr(0, slash));
  *machine = platform::Utf8ToAnsi(text.substr(slash + 1));
  return true;
}

// The administrator's password, or an error text when there is none to be
// had: an empty one is never an administrator's, and sending it would only
// count as a failed attempt.
std::string ReadPassword(const Options& o, std::string* password) {
  if (!o.password_file.empty()) {
    std::ifstream in(o.password_file);
    if (!in) return "cannot read the password file '" + o.password_file + "': " + std::strerror(errno);
    std::getline(in, *password);
    if (in.bad()) return "cannot read the password file '" + o.password_file + "'";
    return password->empty() ? "the password file '" + o.password_file + "' holds no password" : "";
  }
  if (const char* env = std::getenv("QUILLCTL_PASSWORD")) *password = env;
  else if (platform::StdinIsTerminal()) {
    std::fprintf(stderr, "Password: ");
    *password = platform::ReadLineWithoutEcho();
    std::fprintf(stderr, "\n");
  }
  return password->empty() ? "--admin needs a password: --password-file, QUILLCTL_PASSWORD or a terminal" : "";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : Out(text)) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += c;
  }
  return out + "\"";
}

void PrintNote(const NoteRecord& n, bool json) {
  time_t when = n.time();
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&when));
  if (json) {
    std::printf("{\"time\":%u,\"id\":%d,\"from\":%s,\"machine\":%s,\"group\":%s,\"text\":%s}\n", n.time(),
                n.archive_id(), JsonString(n.user()).c_str(), JsonString(n.machine()).c_str(),
                JsonString(n.group()).c_str(), JsonString(n.text()).c_str());
  } else {
    std::printf("%s %s/%s%s: %s\n", stamp, Out(n.user()).c_str(), Out(n.machine()).c_str(),
                n.group().empty() ? "" : (" [" + Out(n.group()) + "]").c_str(), Out(n.text()).c_str());
  }
  std::fflush(stdout);
}

class Session {
 public:
  // password: the administrator's, in clear text, when o.admin.
  int Open(const Options& o, const std::string& password, platform::WindowHandle window) {
    HRESULT hr = platform::CoCreateInstance(platform::GuidOf(kClsidNote), nullptr, platform::CLSCTX_INPROC_SERVER,
                                            INote::kIid, reinterpret_cast<void**>(note_.Receive()));
    if (FAILED(hr)) {
      std::fprintf(stderr, "quillctl: Quillcore is not registered here; run 'quillreg regsvr libquillcore.so'\n");
      return kExitFailed;
    }
    Bstr version(QUILLET_VERSION), log(o.log);
    hr = note_->InitNotes(window, version.value, o.log.empty() ? nullptr : log.value, o.verbose, o.multicast);
    if (FAILED(hr)) return Fail("starting the network", hr);
    Bstr machine(o.machine), user(o.user);
    Bstr pw(platform::AnsiToUtf8(o.admin ? EncryptPassword(password) : ""));
    int32_t status = 0;
    hr = note_->Login(machine.value, user.value, o.admin ? pw.value : nullptr, o.admin, &status);
    if (FAILED(hr) && status == 2012) {  // settings stored: start again with them
      note_->ShutdownNotes();
      note_->InitNotes(window, version.value, o.log.empty() ? nullptr : log.value, o.verbose, o.multicast);
      hr = note_->Login(machine.value, user.value, o.admin ? pw.value : nullptr, o.admin, &status);
    }
    if (FAILED(hr)) {
      Failure failure = DescribeLoginFailure(hr, status, o.user + "/" + o.machine);
      std::fprintf(stderr, "quillctl: %s\n", failure.message.c_str());
      return failure.exit_status;
    }
    if (o.admin) {
      hr = platform::CoCreateInstance(platform::GuidOf(kClsidQuilladmin), nullptr, platform::CLSCTX_INPROC_SERVER,
                                      IQuilladmin::kIid, reinterpret_cast<void**>(admin_.Receive()));
      if (FAILED(hr) || FAILED(admin_->InitAdmin(note_.Get()))) return Fail("administration", hr);
    }
    return 0;
  }
  ~Session() {
    if (note_) {
      note_->Logout();
      note_->ShutdownNotes();
    }
  }
  INote* note() { return note_.Get(); }
  IQuilladmin* admin() { return admin_.Get(); }

 private:
  ComPtr<INote> note_;
  ComPtr<IQuilladmin> admin_;
};

std::mutex g_mu;
std::condition_variable g_cv;
int g_waiting = 0;
bool g_stop = false;

int Watch(Session& s, bool json) {
  while (true) {
    {
      std::unique_lock lock(g_mu);
      g_cv.wait(lock, [] { return g_waiting > 0 || g_stop; });
      if (g_stop) return 0;
      g_waiting = 0;
    }
    Bytes array;
    uint32_t count = 0;
    s.note()->GetNotes(&array.v, &count);
    for (const NoteRecord& n : platform::ReadRecords<NoteRecord>(array.get(), count)) PrintNote(n, json);
  }
}

int Post(Session& s, const std::vector<std::string>& args) {
  std::vector<uint8_t> addresses;
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    AddressEntry entry;
    if ((args[i] == "-u" || args[i] == "-g") && i + 1 < args.size()) {
      std::string user, machine;
      if (args[i] == "-u") {
        if (!SplitUser(args[i + 1], &user, &machine)) return Usage("'" + args[i + 1] + "' is not USER/MACHINE");
        entry.set_type(kAddressUser);
        entry.set_name(user);
        entry.set_machine(machine);
      } else {
        entry.set_type(kAddressGroup);
        entry.set_name(platform::Utf8ToAnsi(args[i + 1]));
      }
      addresses.insert(addresses.end(), entry.bytes().begin(), entry.bytes().end());
      ++i;
    } else {
      text += (text.empty() ? "" : " ") + args[i];
    }
  }
  if (text.empty() && !platform::StdinIsTerminal()) {
    std::stringstream in;
    in << std::cin.rdbuf();
    text = in.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
  }
  if (text.empty()) return Usage("post needs a text");
  std::string ansi = platform::Utf8ToAnsi(text);
  if (ansi.size() > 500) return Usage("a note holds at most 500 characters");
  NoteRecord record;
  record.set_text(ansi);
  Bytes note(record.bytes()), to(addresses);
  uint32_t code = 0;
  HRESULT hr = s.note()->BroadcastNote(&note.v, &to.v, static_cast<int32_t>(addresses.size() / AddressEntry::kSize),
                                       51, &code);
  if (FAILED(hr)) return Fail(code == kStatusTooBusy ? "post (server busy)" : "post", hr, code);
  return 0;
}

int ListNames(HRESULT hr, const Bytes& list, uint32_t count, uint32_t size, const char* what) {
  if (FAILED(hr)) return Fail(what, hr);
  for (const std::string& name : ReadNameSlots(list.get(), count, size)) std::printf("%s\n", Out(name).c_str());
  return 0;
}

int ListUsers(HRESULT hr, const Bytes& list, uint32_t count, uint32_t code, const char* what, bool details) {
  if (FAILED(hr)) return Fail(what, hr, code);
  for (const UserEntry& u : platform::ReadRecords<UserEntry>(list.get(), count)) {
    std::printf("%s/%s", Out(u.user()).c_str(), Out(u.machine()).c_str());
    if (details)
      std::printf("%s%s%s", u.logged_in() ? "\tlogged in" : "", u.admin() ? "\tadministrator" : "",
                  u.multicast() ? "\tmulticast" : "");
    std::printf("\n");
  }
  return 0;
}

// A preference shown and set by name: a 32-bit value at its offset in the
// record, from 0 to max.
struct Preference {
  const char* name;
  size_t offset;
  uint32_t max;
};

constexpr Preference kUserPrefs[] = {
    {"administrator", ClientConfig::kAdminPriv, 1},      {"can-change-prefs", ClientConfig::kCanChangePrefs, 1},
    {"always-on-top", ClientConfig::kAlwaysOnTop, 1},    {"go-to-top-on-new", ClientConfig::kOnTopWithNewMsg, 1},
    {"beep-on-new", ClientConfig::kBeepOnNewMsg, 1},     {"start-in-stealth", ClientConfig::kStartInQuietMode, 1},
    {"can-view-all-groups", ClientConfig::kViewAllGroups, 1}};

constexpr Preference kServerPrefs[] = {
    {"auto-add-users", GrpServerPrefs::kAutoAdd, 1},
    {"max-archived-notes", GrpServerPrefs::kMaxNoteArch, 3000},
    {"default-can-change-prefs", GrpServerPrefs::kCanChangePrefs, 1},
    {"default-always-on-top", GrpServerPrefs::kAlwaysOnTop, 1},
    {"default-go-to-top-on-new", GrpServerPrefs::kOnTopNewNote, 1},
    {"default-beep-on-new", GrpServerPrefs::kBeepOnNew, 1},
    {"default-start-in-stealth", GrpServerPrefs::kStartQuietMode, 1},
    {"default-can-view-all-groups", GrpServerPrefs::kCanViewAllGroups, 1}};

constexpr char kMulticastAddress[] = "multicast-address";

void PrintPreferences(std::span<const Preference> table, const std::vector<uint8_t>& record) {
  for (const Preference& p : table) std::printf("%s\t%u\n", p.name, platform::GetFixed32(record, p.offset));
}

// Applies NAME=VALUE settings to the record; the server's multicast address
// is the one text among them. Gives an error text, empty when all applied.
std::string SetPreferences(std::span<const Preference> table, const std::vector<std::string>& settings,
                           std::vector<uint8_t>* record) {
  if (settings.empty()) return "set needs NAME=VALUE";
  for (const std::string& setting : settings) {
    size_t equals = setting.find('=');
    if (equals == std::string::npos) return "'" + setting + "' is not NAME=VALUE";
    std::string name = setting.substr(0, equals), value = setting.substr(equals + 1);
    if (table.data() == kServerPrefs && name == kMulticastAddress) {
      if (!IsValidMulticastAddress(value)) return "Multicast address must be between 224.0.1.0 and 239.255.255.255.";
      platform::PutTextField(*record, GrpServerPrefs::kMCastAddr, GrpServerPrefs::kMCastAddrSize, value);
      continue;
    }
    const Preference* p = nullptr;
    for (const Preference& candidate : table) p = name == candidate.name ? &candidate : p;
    if (!p) return "unknown preference '" + name + "'";
    unsigned long number = 0;
    size_t used = 0;
    try {
      number = std::stoul(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != value.size() || value[0] == '-' || number > p->max)
      return name + " takes a number from 0 to " + std::to_string(p->max);
    platform::PutFixed32(*record, p->offset, static_cast<uint32_t>(number));
  }
  return "";
}

// user-prefs USER/MACHINE [get | set NAME=VALUE...]
int UserPrefs(IQuilladmin* admin, const std::vector<std::string>& a) {
  std::string user, machine;
  if (!SplitUser(a[0], &user, &machine)) return Usage("'" + a[0] + "' is not USER/MACHINE");
  bool set = a.size() > 1 && a[1] == "set";
  if (a.size() > 1 && !set && (a[1] != "get" || a.size() > 2)) return Usage("user-prefs takes get or set");
  Bstr u(platform::AnsiToUtf8(user)), m(platform::AnsiToUtf8(machine));
  Bytes current(std::vector<uint8_t>(ClientConfig::kSize, 0));  // filled in place
  uint32_t code = 0;
  HRESULT hr = admin->GetClientPrefs(u.value, m.value, &current.v, &code);
  if (FAILED(hr) || code != kNsConfigDone) return Fail("reading the preferences of " + a[0], hr, code);
  std::vector<uint8_t> record = current.get();
  if (!set) {
    PrintPreferences(kUserPrefs, record);
    return 0;
  }
  std::string error = SetPreferences(kUserPrefs, std::vector<std::string>(a.begin() + 2, a.end()), &record);
  if (!error.empty()) return Usage(error);
  ClientConfig config;
  config.Assign(record);
  // The server keeps an administrator's password from this record.
  if (config.bAdminPriv() && config.szUserPassword().empty())
    return Usage(a[0] + " has no password; an administrator needs one (set it in Quilladmin)");
  Bytes changed(record);
  hr = admin->SetClientPrefs(u.value, m.value, &changed.v, &code);
  return FAILED(hr) || code != kNsConfigDone ? Fail("setting the preferences of " + a[0], hr, code) : 0;
}

// server-prefs [get | set NAME=VALUE...]
int ServerPrefs(IQuilladmin* admin, const std::vector<std::string>& a) {
  bool set = !a.empty() && a[0] == "set";
  if (!a.empty() && !set && (a[0] != "get" || a.size() > 1)) return Usage("server-prefs takes get or set");
  Bytes prefs(std::vector<uint8_t>(GrpServerPrefs::kSize, 0));  // filled in place
  HRESULT hr = admin->GetGrpServerPrefs(&prefs.v);
  if (FAILED(hr)) return Fail("reading the server's preferences", hr);
  std::vector<uint8_t> record = prefs.get();
  if (!set) {
    std::printf("%s\t%s\n", kMulticastAddress,
                platform::GetTextField(record, GrpServerPrefs::kMCastAddr, GrpServerPrefs::kMCastAddrSize).c_str());
    PrintPreferences(kServerPrefs, record);
    return 0;
  }
  std::string error = SetPreferences(kServerPrefs, std::vector<std::string>(a.begin() + 1, a.end()), &record);
  if (!error.empty()) return Usage(error);
  Bytes changed(record);
  hr = admin->SetGrpServerPrefs(&changed.v);
  return FAILED(hr) ? Fail("setting the server's preferences", hr) : 0;
}

int RunCommand(Session& s, const Options& o) {
  const std::string& c = o.command;
  const std::vector<std::string>& a = o.args;
  uint32_t count = 0, size = 0, code = 0;
  Bytes list;
  if (c == "watch") return Watch(s, o.json);
  if (c == "post") return Post(s, a);
  // Each call runs before its results are read.
  HRESULT hr = platform::S_OK;
  if (c == "groups") {
    hr = s.note()->GetAllGroups(&count, &size, &list.v);
    return ListNames(hr, list, count, size, "groups");
  }
  if (c == "my-groups") {
    hr = s.note()->GetMySubscribedGroups(&count, &size, &list.v);
    return ListNames(hr, list, count, size, "my-groups");
  }
  if (c == "active") {
    hr = s.note()->GetActiveUsers(&list.v, &count, &code);
    return ListUsers(hr, list, count, code, "active", false);
  }
  if (c == "members") {
    Bstr group(a[0]);
    hr = s.note()->GetGroupUsers(group.value, &list.v, &count, &code);
    return ListUsers(hr, list, count, code, "members", true);
  }
  if (c == "join" || c == "leave") {
    Bstr group(a[0]);
    hr = c == "join" ? s.note()->GroupSubscribe(group.value, &code) : s.note()->GroupUnSubscribe(group.value, &code);
    return FAILED(hr) ? Fail(c, hr, code) : 0;
  }
  IQuilladmin* admin = s.admin();
  if (c == "users") {
    hr = admin->GetAllNoteClients(&list.v, &count, &code);
    return ListUsers(hr, list, count, code, "users", true);
  }
  if (c == "add-group" || c == "delete-group") {
    Bstr group(a[0]);
    hr = c == "add-group" ? admin->AddGroup(group.value, &code) : admin->DeleteGroup(group.value, &code);
  } else if (c == "add-user" || c == "delete-user") {
    std::string user, machine;
    if (!SplitUser(a[0], &user, &machine)) return Usage("'" + a[0] + "' is not USER/MACHINE");
    Bstr u(platform::AnsiToUtf8(user)), m(platform::AnsiToUtf8(machine));
    hr = c == "add-user" ? admin->AddNoteClient(m.value, u.value, nullptr, 0, &code)
                         : admin->DeleteNoteClient(m.value, u.value, &code);
  } else if (c == "archive") {
    hr = admin->GetNoteArchiveSum(nullptr, &list.v, &count, &code);
    if (SUCCEEDED(hr)) {
      for (const ArchiveSummary& sum : platform::ReadRecords<ArchiveSummary>(list.get(), count))
        std::printf("%d\t%s\t%s\n", sum.id(), Out(sum.sender()).c_str(), Out(sum.text()).c_str());
    }
  } else if (c == "note" || c == "delete-note") {
    int32_t id = 0;
    try {
      id = std::stoi(a[0]);
    } catch (const std::exception&) {
      return Usage("'" + a[0] + "' is not a note number");
    }
    if (c == "delete-note") {
      hr = admin->DeleteNoteArch(id, &code);
    } else {
      Bytes header, text, groups, users;
      hr = admin->GetNoteDetail(id, &header.v, &text.v, &groups.v, &users.v, &code);
      if (SUCCEEDED(hr)) {
        std::optional<ArchiveHeader> h = ReadArchiveHeader(header.get());
        std::printf("From: %s\n", h ? Out(h->sender()).c_str() : "");
        for (const auto& [label, block] : {std::pair{"Group", &groups}, std::pair{"To", &users}})
          for (const std::string& name : ListBlockNames(block->get())) std::printf("%s: %s\n", label, Out(name).c_str());
        std::printf("\n%s\n", Out(TextBlockText(text.get())).c_str());
      }
    }
  } else if (c == "user-prefs") {
    return UserPrefs(admin, a);
  } else if (c == "server-prefs") {
    return ServerPrefs(admin, a);
  } else {
    return Usage("unknown command '" + c + "'");
  }
  return FAILED(hr) ? Fail(c, hr, code) : 0;
}

// What `quillctl COMMAND --help` prints.
const std::map<std::string, std::string> kCommandHelp = {
    {"watch",
     "Usage: quillctl [OPTION]... watch [--json]\n\n"
     "Log in and print each note that reaches you (addressed to you, to one of\n"
     "your groups or to everybody), one line per note, until interrupted\n"
     "(Ctrl-C or SIGTERM; the exit status is then 0).\n\n"
     "  --json    print one JSON object per line, with the fields time (seconds\n"
     "            since 1970), id, from, machine, group and text\n"},
    {"post",
     "Usage: quillctl [OPTION]... post [-u USER/MACHINE]... [-g GROUP]... [TEXT]...\n\n"
     "Post a note of at most 500 characters to the users and groups named; with\n"
     "no address, to everybody. The words of TEXT are joined by spaces; without\n"
     "TEXT the note is read from standard input.\n\n"
     "  -u USER/MACHINE   send to USER on MACHINE (may be repeated)\n"
     "  -g GROUP          send to the members of GROUP (may be repeated)\n"},
    {"groups", "Usage: quillctl [OPTION]... groups\n\nList every group of the server, one per line.\n"},
    {"my-groups", "Usage: quillctl [OPTION]... my-groups\n\nList the groups you are in, one per line.\n"},
    {"join", "Usage: quillctl [OPTION]... join GROUP\n\nMake yourself a member of GROUP.\n"},
    {"leave", "Usage: quillctl [OPTION]... leave GROUP\n\nTake yourself out of GROUP.\n"},
    {"members",
     "Usage: quillctl [OPTION]... members GROUP\n\n"
     "List the members of GROUP as USER/MACHINE, one per line; a member who is\n"
     "logged in now is followed by a tab and \"logged in\".\n"},
    {"active", "Usage: quillctl [OPTION]... active\n\nList the users logged in now, as USER/MACHINE.\n"},
    {"users",
     "Usage: quillctl --admin [OPTION]... users\n\n"
     "List every user as USER/MACHINE, each followed by its flags (logged in,\n"
     "administrator, multicast), separated by tabs.\n"},
    {"add-user",
     "Usage: quillctl --admin [OPTION]... add-user USER/MACHINE\n\n"
     "Add a user with the server's default preferences and no password.\n"},
    {"delete-user",
     "Usage: quillctl --admin [OPTION]... delete-user USER/MACHINE\n\n"
     "Delete a user and its group memberships. A user who is logged in is\n"
     "logged out.\n"},
    {"user-prefs",
     "Usage: quillctl --admin [OPTION]... user-prefs USER/MACHINE [get]\n"
     "  or:  quillctl --admin [OPTION]... user-prefs USER/MACHINE set NAME=VALUE...\n\n"
     "Show a user's preferences as NAME<tab>VALUE lines, or change some of them.\n"
     "Every preference is 0 or 1:\n\n"
     "  administrator         may use the administration commands (the user\n"
     "                        needs a password, set in Quilladmin)\n"
     "  can-change-prefs      may change their own preferences in the desktop\n"
     "  always-on-top         the desktop stays above other windows\n"
     "  go-to-top-on-new      the desktop comes to the top when a note arrives\n"
     "  beep-on-new           the desktop beeps when a note arrives\n"
     "  start-in-stealth      the desktop starts small, in stealth mode\n"
     "  can-view-all-groups   the desktop lists every group, not only the user's\n"},
    {"add-group",
     "Usage: quillctl --admin [OPTION]... add-group GROUP\n\nAdd a group (a name of at most 50 characters).\n"},
    {"delete-group",
     "Usage: quillctl --admin [OPTION]... delete-group GROUP\n\nDelete a group and every membership in it.\n"},
    {"archive",
     "Usage: quillctl --admin [OPTION]... archive\n\n"
     "List the archived notes, one per line: number, sender (USER/MACHINE) and\n"
     "the start of the text, separated by tabs.\n"},
    {"note",
     "Usage: quillctl --admin [OPTION]... note ID\n\n"
     "Show the archived note number ID: its sender, the groups and users it was\n"
     "addressed to, and its text.\n"},
    {"delete-note", "Usage: quillctl --admin [OPTION]... delete-note ID\n\nDelete the archived note number ID.\n"},
    {"server-prefs",
     "Usage: quillctl --admin [OPTION]... server-prefs [get]\n"
     "  or:  quillctl --admin [OPTION]... server-prefs set NAME=VALUE...\n\n"
     "Show the server's preferences as NAME<tab>VALUE lines, or change some of\n"
     "them:\n\n"
     "  multicast-address     the group address clients are told of, from\n"
     "                        224.0.1.0 to 239.255.255.255\n"
     "  auto-add-users        1: an unknown user who logs in is added\n"
     "  max-archived-notes    how many notes the archive keeps, at most 3000\n"
     "  default-*             the preferences a new user starts with (0 or 1):\n"
     "                        default-can-change-prefs, default-always-on-top,\n"
     "                        default-go-to-top-on-new, default-beep-on-new,\n"
     "                        default-start-in-stealth, default-can-view-all-groups\n"},
};

const std::set<std::string> kAdminCommands = {"users",        "add-user", "delete-user", "user-prefs",
                                              "add-group",    "delete-group", "archive", "note",
                                              "delete-note",  "server-prefs"};

const std::map<std::string, size_t> kArgumentsNeeded = {
    {"members", 1}, {"join", 1}, {"leave", 1}, {"add-group", 1}, {"delete-group", 1}, {"add-user", 1},
    {"delete-user", 1}, {"user-prefs", 1}, {"note", 1}, {"delete-note", 1}};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.user = platform::UserName();
  o.machine = platform::ComputerName();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_next = i + 1 < argc;
    if (arg == "--version" && o.command.empty()) {
      std::printf("quillctl %s\n", QUILLET_VERSION);
      return kExitOk;
    }
    if (arg == "-h" || arg == "--help") {
      auto help = kCommandHelp.find(o.command);
      std::fputs(help == kCommandHelp.end() ? kUsage : help->second.c_str(), stdout);
      return 0;
    }
    if (!o.command.empty()) {
      if (arg == "--json") o.json = true;
      else o.args.push_back(arg);
    } else if (arg == "--user" && has_next) o.user = argv[++i];
    else if (arg == "--machine" && has_next) o.machine = argv[++i];
    else if (arg == "--password-file" && has_next) o.password_file = argv[++i];
    else if (arg == "--log" && has_next) o.log = argv[++i];
    else if (arg == "--admin") o.admin = true;
    else if (arg == "--verbose") o.verbose = true;
    else if (arg == "--no-multicast") o.multicast = false;
    else if (arg == "--user" || arg == "--machine" || arg == "--password-file" || arg == "--log")
      return Usage(arg + " needs a value");
    else if (arg.starts_with("-")) return Usage("unknown option '" + arg + "'");
    else o.command = arg;
  }
  if (o.command.empty()) return Usage("no command given");
  if (!kCommandHelp.count(o.command)) return Usage("unknown command '" + o.command + "'");
  g_command = o.command;
  if (kAdminCommands.count(o.command) && !o.admin) return Usage(o.command + " needs --admin");
  auto needed = kArgumentsNeeded.find(o.command);
  if (needed != kArgumentsNeeded.end() && o.args.size() < needed->second)
    return Usage(o.command + " needs an argument");

  std::string password;
  if (o.admin) {
    std::string error = ReadPassword(o, &password);
    if (!error.empty()) return Usage(error);
  }

  platform::WindowHandle window = platform::RegisterWindowReceiver([](uint32_t message, uintptr_t, intptr_t) {
    if (message != kNoteArrivalMessage) return;
    std::lock_guard lock(g_mu);
    ++g_waiting;
    g_cv.notify_all();
  });
  // SIGINT and SIGTERM end a watch, through a thread of their own (set up
  // before any other thread starts).
  platform::RegisterServiceCtrlHandler([](uint32_t control) {
    if (control != platform::kControlStop) return;
    std::lock_guard lock(g_mu);
    g_stop = true;
    g_cv.notify_all();
  });

  int result;
  {
    Session session;
    result = session.Open(o, password, window);
    if (result == 0) result = RunCommand(session, o);
  }
  platform::UnregisterWindowReceiver(window);
  return result;
}
