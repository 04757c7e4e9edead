// quillctl: Quillet for terminals and scripts, built on Quillcore's objects
// alone (it never talks to the network itself).
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"
#include "platform/machine.h"
#include "platform/service/service_control.h"
#include "platform/text/codepage.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/crypto/password_cipher.h"
#include "shared/quillcore_ids.h"
#include "shared/records/archive_summary.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"

namespace {

using platform::BSTR;
using platform::ComPtr;
using platform::FAILED;
using platform::HRESULT;
using platform::SUCCEEDED;
using platform::VARIANT;

constexpr char kVersion[] = "1.0";

constexpr char kUsage[] =
    "Usage: quillctl [OPTIONS] COMMAND [ARGS]\n"
    "\n"
    "Quillet from a terminal: read and post notes, list and join groups, and\n"
    "(with --admin) manage users, groups and the archive of Quillet Service.\n"
    "The server is the one this machine's Quillet settings name, or the one\n"
    "that answers on the multicast group.\n"
    "\n"
    "Commands:\n"
    "  watch [--json]             print each arriving note until interrupted\n"
    "  post [-u USER/MACHINE]... [-g GROUP]... TEXT...\n"
    "                             post a note (no address: to everybody)\n"
    "  groups                     list all groups\n"
    "  active                     list the users logged in now\n"
    "  members GROUP              list the members of a group\n"
    "  my-groups                  list the groups you are in\n"
    "  join GROUP | leave GROUP   join or leave a group\n"
    "Administration (with --admin):\n"
    "  users                      list all users\n"
    "  add-user USER/MACHINE\n"
    "  delete-user USER/MACHINE\n"
    "  add-group GROUP | delete-group GROUP\n"
    "  archive                    list the archived notes\n"
    "  note ID | delete-note ID   show or delete an archived note\n"
    "  server-prefs               show the server's preferences\n"
    "\n"
    "Options:\n"
    "  --user NAME        your user name (default: your login name)\n"
    "  --machine NAME     your machine name (default: this computer's name)\n"
    "  --no-multicast     receive everything by unicast\n"
    "  --admin            log in as an administrator; the password comes from\n"
    "                     --password-file FILE, the QUILLCTL_PASSWORD variable,\n"
    "                     or a prompt\n"
    "  --log FILE         write the engine log to FILE (--verbose for more)\n"
    "  -h, --help         show this help (after a command: that command's)\n"
    "\n"
    "Exit status: 0 on success, 1 when the server refused or failed, 2 for a\n"
    "usage error.\n";

struct Options {
  std::string user, machine, password_file, log;
  bool admin = false, multicast = true, verbose = false, json = false;
  std::string command;
  std::vector<std::string> args;
};

int Usage(const std::string& error) {
  std::fprintf(stderr, "quillctl: %s\nTry 'quillctl --help'.\n", error.c_str());
  return 2;
}

int Fail(const std::string& what, HRESULT hr, uint32_t code = 0) {
  std::fprintf(stderr, "quillctl: %s failed (0x%08x%s)\n", what.c_str(), static_cast<uint32_t>(hr),
               code ? (", status " + std::to_string(code)).c_str() : "");
  return 1;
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

std::string ReadPassword(const Options& o) {
  if (!o.password_file.empty()) {
    std::ifstream in(o.password_file);
    std::string line;
    std::getline(in, line);
    return line;
  }
  if (const char* env = std::getenv("QUILLCTL_PASSWORD")) return env;
  if (!isatty(STDIN_FILENO)) return "";
  std::fprintf(stderr, "Password: ");
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::fprintf(stderr, "\n");
  return line;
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

std::vector<std::string> Names(const std::vector<uint8_t>& bytes, uint32_t count, uint32_t size) {
  std::vector<std::string> names;
  for (uint64_t i = 0; i < count && size && (i + 1) * size <= bytes.size(); ++i)
    names.push_back(platform::GetTextField(bytes, i * size, std::min<uint32_t>(size, 51)));
  return names;
}

class Session {
 public:
  int Open(const Options& o, platform::WindowHandle window) {
    HRESULT hr = platform::CoCreateInstance(platform::GuidOf(kClsidNote), nullptr, platform::CLSCTX_INPROC_SERVER,
                                            INote::kIid, reinterpret_cast<void**>(note_.Receive()));
    if (FAILED(hr)) {
      std::fprintf(stderr, "quillctl: Quillcore is not registered here (0x%08x); run 'quillreg regsvr libquillcore.so'\n",
                   static_cast<uint32_t>(hr));
      return 1;
    }
    Bstr version(kVersion), log(o.log);
    hr = note_->InitNotes(window, version.value, o.log.empty() ? nullptr : log.value, o.verbose, o.multicast);
    if (FAILED(hr)) return Fail("starting the network", hr);
    Bstr machine(o.machine), user(o.user);
    std::string password;
    if (o.admin) password = EncryptPassword(ReadPassword(o));
    Bstr pw(platform::AnsiToUtf8(password));
    int32_t status = 0;
    hr = note_->Login(machine.value, user.value, o.admin ? pw.value : nullptr, o.admin, &status);
    if (FAILED(hr) && status == 2012) {  // settings stored: start again with them
      note_->ShutdownNotes();
      note_->InitNotes(window, version.value, o.log.empty() ? nullptr : log.value, o.verbose, o.multicast);
      hr = note_->Login(machine.value, user.value, o.admin ? pw.value : nullptr, o.admin, &status);
    }
    if (FAILED(hr)) {
      std::fprintf(stderr, "quillctl: login failed (%s)\n",
                   status == 2008 ? "no server answered" : status == 2009 ? "no server or refused" : "refused");
      return 1;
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
    std::vector<uint8_t> bytes = array.get();
    for (uint32_t i = 0; i < count && (i + 1) * NoteRecord::kSize <= bytes.size(); ++i) {
      NoteRecord n;
      n.Assign(std::span<const uint8_t>(bytes).subspan(i * NoteRecord::kSize, NoteRecord::kSize));
      PrintNote(n, json);
    }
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
  if (text.empty() && !isatty(STDIN_FILENO)) {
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
  for (const std::string& name : Names(list.get(), count, size)) std::printf("%s\n", Out(name).c_str());
  return 0;
}

int ListUsers(HRESULT hr, const Bytes& list, uint32_t count, uint32_t code, const char* what, bool details) {
  if (FAILED(hr)) return Fail(what, hr, code);
  std::vector<uint8_t> bytes = list.get();
  for (uint32_t i = 0; i < count && (i + 1) * UserEntry::kSize <= bytes.size(); ++i) {
    UserEntry u;
    u.Assign(std::span<const uint8_t>(bytes).subspan(i * UserEntry::kSize, UserEntry::kSize));
    std::printf("%s/%s", Out(u.user()).c_str(), Out(u.machine()).c_str());
    if (details)
      std::printf("%s%s%s", u.logged_in() ? "\tlogged in" : "", u.admin() ? "\tadministrator" : "",
                  u.multicast() ? "\tmulticast" : "");
    std::printf("\n");
  }
  return 0;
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
  if (c == "users") {
    if (!s.admin()) return Usage("users needs --admin");
    hr = s.admin()->GetAllNoteClients(&list.v, &count, &code);
    return ListUsers(hr, list, count, code, "users", true);
  }
  if (!s.admin()) return Usage(c + " needs --admin");
  IQuilladmin* admin = s.admin();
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
      std::vector<uint8_t> bytes = list.get();
      for (uint32_t i = 0; i < count && (i + 1) * ArchiveSummary::kSize <= bytes.size(); ++i) {
        ArchiveSummary sum;
        sum.Assign(std::span<const uint8_t>(bytes).subspan(i * ArchiveSummary::kSize, ArchiveSummary::kSize));
        std::printf("%d\t%s\t%s\n", sum.id(), Out(sum.sender()).c_str(), Out(sum.text()).c_str());
      }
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
        std::vector<uint8_t> t = text.get(), g = groups.get(), u = users.get(), h = header.get();
        std::printf("From: %s\n", h.size() >= 107 ? Out(platform::GetTextField(h, 12, 95)).c_str() : "");
        for (const auto& [label, block] : {std::pair{"Group", &g}, std::pair{"To", &u}}) {
          if (block->size() < 8) continue;
          uint32_t n = platform::GetFixed32(*block, 0), w = platform::GetFixed32(*block, 4);
          for (const std::string& name : Names(std::vector<uint8_t>(block->begin() + 8, block->end()), n, w))
            std::printf("%s: %s\n", label, Out(name).c_str());
        }
        std::printf("\n%s\n", t.size() > 8 ? Out(std::string(t.begin() + 8, t.end()).c_str()).c_str() : "");
      }
    }
  } else if (c == "server-prefs") {
    std::vector<uint8_t> zeros(60, 0);
    Bytes prefs(zeros);
    hr = admin->GetGrpServerPrefs(&prefs.v);
    if (SUCCEEDED(hr)) {
      std::vector<uint8_t> p = prefs.get();
      std::printf("multicast-address\t%s\nauto-add-users\t%u\nmax-archived-notes\t%u\n",
                  platform::GetTextField(p, 0, 26).c_str(), platform::GetFixed32(p, 28), platform::GetFixed32(p, 32));
    }
  } else {
    return Usage("unknown command '" + c + "'");
  }
  return FAILED(hr) ? Fail(c, hr, code) : 0;
}

// What `quillctl COMMAND --help` prints.
const std::map<std::string, std::string> kCommandHelp = {
    {"watch", "Usage: quillctl watch [--json]\n\nLogs in and prints each note that arrives for you or your groups,\n"
              "one line each (with --json, one JSON object per line: time, id, from,\nmachine, group, text), "
              "until interrupted (Ctrl-C or SIGTERM).\n"},
    {"post", "Usage: quillctl post [-u USER/MACHINE]... [-g GROUP]... [TEXT...]\n\nPosts a note of at most 500 "
             "characters to the users and groups named;\nwith no address, to everybody. Without TEXT the note "
             "is read from\nstandard input.\n"},
    {"groups", "Usage: quillctl groups\n\nLists every group of the server.\n"},
    {"my-groups", "Usage: quillctl my-groups\n\nLists the groups you are in.\n"},
    {"active", "Usage: quillctl active\n\nLists the users logged in now, as USER/MACHINE.\n"},
    {"members", "Usage: quillctl members GROUP\n\nLists the members of GROUP, and who of them is logged in.\n"},
    {"join", "Usage: quillctl join GROUP\n\nMakes you a member of GROUP.\n"},
    {"leave", "Usage: quillctl leave GROUP\n\nTakes you out of GROUP.\n"},
    {"users", "Usage: quillctl --admin users\n\nLists every user with their flags (logged in, administrator,\n"
              "multicast).\n"},
    {"add-user", "Usage: quillctl --admin add-user USER/MACHINE\n\nAdds a user with the server's defaults.\n"},
    {"delete-user", "Usage: quillctl --admin delete-user USER/MACHINE\n\nDeletes a user; a logged-in user's "
                    "client is told.\n"},
    {"add-group", "Usage: quillctl --admin add-group GROUP\n\nAdds a group (at most 50 characters).\n"},
    {"delete-group", "Usage: quillctl --admin delete-group GROUP\n\nDeletes a group and every membership "
                     "in it.\n"},
    {"archive", "Usage: quillctl --admin archive\n\nLists the archived notes: number, sender, start of the "
                "text.\n"},
    {"note", "Usage: quillctl --admin note ID\n\nShows an archived note: sender, groups, users and text.\n"},
    {"delete-note", "Usage: quillctl --admin delete-note ID\n\nDeletes an archived note.\n"},
    {"server-prefs", "Usage: quillctl --admin server-prefs\n\nShows the server's multicast address, whether "
                     "unknown users are\nadded at login, and how many notes the archive keeps.\n"},
};

const std::map<std::string, size_t> kArgumentsNeeded = {
    {"members", 1}, {"join", 1}, {"leave", 1}, {"add-group", 1}, {"delete-group", 1}, {"add-user", 1},
    {"delete-user", 1}, {"note", 1}, {"delete-note", 1}};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.user = platform::UserName();
  o.machine = platform::ComputerName();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_next = i + 1 < argc;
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
    else if (arg.starts_with("-")) return Usage("unknown option '" + arg + "'");
    else o.command = arg;
  }
  if (o.command.empty()) return Usage("no command given");
  if (!kCommandHelp.count(o.command)) return Usage("unknown command '" + o.command + "'");
  auto needed = kArgumentsNeeded.find(o.command);
  if (needed != kArgumentsNeeded.end() && o.args.size() < needed->second)
    return Usage(o.command + " needs an argument");

  platform::WindowHandle window = platform::RegisterWindowReceiver([](uint32_t message, uintptr_t, intptr_t) {
    if (message != platform::kWmUser + 100) return;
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
    result = session.Open(o, window);
    if (result == 0) result = RunCommand(session, o);
  }
  platform::UnregisterWindowReceiver(window);
  return result;
}
