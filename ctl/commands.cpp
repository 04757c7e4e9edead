/*
 * Runs quillctl's commands over a logged-in Session. Each RunX function reads its arguments from
 * Options, calls a method on the session's note object or admin object, and turns the HRESULT and
 * the server's code into an exit status through ReportFailure or Usage. Arguments arrive in UTF-8
 * and pass through Utf8ToAnsi before they enter wire records; names and texts read back pass
 * through Out before they are printed. kCommands pairs each command name with its help text and
 * its function, and FindCommand and Commands look commands up there. watch --since first sends a
 * catch-up request straight over the network object, then waits on the session's signal.
 */
#include "ctl/commands.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/failure_text.h"
#include "ctl/options.h"
#include "ctl/session.h"
#include "platform/coding.h"
#include "platform/local_time.h"
#include "platform/terminal.h"
#include "platform/text/codepage.h"
#include "shared/com/note_network_interface.h"
#include "shared/com/note_server_interface.h"
#include "shared/config/multicast_address.h"
#include "shared/records/archive_summary.h"
#include "shared/records/archived_note.h"
#include "shared/records/client_config.h"
#include "shared/records/name_list.h"
#include "shared/records/note_record.h"
#include "shared/records/note_server_records.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"

// The general help text. Each command's own help is in its kCommands entry.
const char kUsage[] =
    "Usage: quillctl [OPTION]... COMMAND [ARG]...\n"
    "\n"
    "Read and post Quillet notes from a terminal or a script, list and join\n"
    "groups, and (with --admin) manage the users, groups, archive and settings\n"
    "of Quillet Service. The server is the one this machine's Quillet settings\n"
    "name, or else the one that answers on the multicast group.\n"
    "\n"
    "Commands:\n"
    "  watch [--json] [--since ID]\n"
    "                             print each arriving note until interrupted\n"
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

namespace {

using platform::FAILED;
using platform::HRESULT;
using platform::SUCCEEDED;

// Callers return this value directly as the command's exit status.
int Usage(const Options& o, const std::string& error) { return ReportUsage(o.command, error); }

// Turns code-page text from the server into UTF-8 for the terminal. Every name and text this file
// prints goes through it.
std::string Out(const std::string& ansi) { return platform::AnsiToUtf8(ansi); }

// Splits text, USER/MACHINE, into the two names in the code page; false after
// saying it is not that.
bool ReadUser(const Options& o, const std::string& text, std::string* user, std::string* machine) {
  size_t slash = text.find('/');
  // Both sides of the slash must be non-empty, so "/pc1", "joe/" and "joe" are all refused. Only
  // the first slash splits, so "a/b/c" gives user a and machine b/c.
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) {
    Usage(o, "'" + text + "' is not USER/MACHINE");
    return false;
  }
  *user = platform::Utf8ToAnsi(text.substr(0, slash));
  *machine = platform::Utf8ToAnsi(text.substr(slash + 1));
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : Out(text)) {
    // Quotes and backslashes get a backslash. Bytes from 0x80 up pass through unchanged as the
    // UTF-8 that Out produced.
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
  // The plain form prints local time. The JSON form prints the raw time number instead.
  const platform::LocalTime t = platform::ToLocalTime(n.time());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  if (json) {
    std::printf("{\"time\":%u,\"id\":%d,\"from\":%s,\"machine\":%s,\"group\":%s,\"text\":%s}\n", n.time(),
                n.archive_id(), JsonString(n.user()).c_str(), JsonString(n.machine()).c_str(),
                JsonString(n.group()).c_str(), JsonString(n.text()).c_str());
  } else {
    std::printf("%s %s/%s%s: %s\n", stamp, Out(n.user()).c_str(), Out(n.machine()).c_str(),
                n.group().empty() ? "" : (" [" + Out(n.group()) + "]").c_str(), Out(n.text()).c_str());
  }
  // Flushed after every note, so a program reading through a pipe gets each line at once even when
  // stdout is fully buffered.
  std::fflush(stdout);
}

// One catch-up request for the login's own notes above since, over the
// login's network object; its note datagrams, or nothing when the request
// failed (*status: the server's status, 0 when it closed without one).
std::optional<std::vector<NoteDatagram>> AskCatchUp(Session& s, int32_t since, uint32_t* status) {
  platform::Bstr server, machine, user;
  uint32_t session = 0, address = 0;
  INoteNetwork* net = nullptr;
  // Both calls are needed: the connection info gives the session number and the network object,
  // and the machine info gives the names the request carries.
  if (platform::FAILED(s.note()->GetConnectionInfo(server.Receive(), &session, &net)) || !net ||
      platform::FAILED(s.note()->GetMachineInfo(machine.Receive(), user.Receive(), &address)))
    return std::nullopt;
  RequestBlock block = RequestBlock::New();
  block.set_id_machine(platform::BstrToAnsi(machine.get()));
  block.set_id_user(platform::BstrToAnsi(user.get()));
  block.set_machine(platform::BstrToAnsi(machine.get()));
  block.set_user(platform::BstrToAnsi(user.get()));
  // Unlike the anonymous post, this request is identified and carries the login's session. A reply
  // status of kStatusNotValidated is the case that PrintArchivedSince answers by logging in again.
  block.set_identified(1);
  block.set_session(session);
  block.set_code(kReqCatchUp);
  CatchUpBody body;
  body.set_since(since);
  std::vector<uint8_t> request(block.bytes().begin(), block.bytes().end());
  request.insert(request.end(), body.bytes().begin(), body.bytes().end());

  uint32_t socket = 0;
  if (platform::FAILED(net->ConnectToServer(&socket))) return std::nullopt;
  // Reads up to length bytes and trims the buffer to what arrived. A short or failed read
  // therefore shows as a vector shorter than asked for, and each caller checks the size it gets.
  auto read = [&](uint32_t length) {
    Bytes buffer(std::vector<uint8_t>(length, 0));
    uint32_t got = 0;
    net->ReadMsg(socket, buffer.get(), &got);
    std::vector<uint8_t> bytes = buffer.bytes();
    bytes.resize(std::min<size_t>(got, bytes.size()));
    return bytes;
  };
  Bytes out(request);
  std::optional<std::vector<NoteDatagram>> notes;
  *status = 0;
  if (platform::SUCCEEDED(net->SendMsg(socket, out.get()))) {
    std::vector<uint8_t> head = read(ReplyHeader::kSize);
    ReplyHeader header;
    if (head.size() == ReplyHeader::kSize) header.Assign(head);
    *status = header.status();
    // The list is an 8-byte count block followed by at most kMaxNotes datagrams. A reply that
    // announces a longer length is not read at all.
    const uint32_t most = 8 + CatchUpBody::kMaxNotes * NoteDatagram::kSize;
    if (header.code() == kReqCatchUp && header.status() == kStatusOk && header.length() >= 8 &&
        header.length() <= most) {
      std::vector<uint8_t> list = read(header.length());
      // The second count field must equal one datagram's size and every announced byte must have
      // arrived. Only then are records read from offset 8, as many as the first field gives.
      if (list.size() == header.length() && platform::GetFixed32(list, 4) == NoteDatagram::kSize)
        notes = platform::ReadRecords<NoteDatagram>(std::span<const uint8_t>(list).subspan(8),
                                                    platform::GetFixed32(list, 0));
    }
  }
  // The socket is closed on every path once it has been opened, whether or not notes came back.
  net->CloseConnection(socket);
  return notes;
}

// Prints the archived notes for the login above since, and keeps their
// identifiers in *shown. False (said on standard error) when they cannot be
// had.
bool PrintArchivedSince(Session& s, const Options& o, int32_t since, std::set<int32_t>* shown) {
  // renewed allows one ReLogin for the whole catch-up, because it is never reset between batches.
  // A second not-validated reply, or a ReLogin that fails, falls through to the failure below.
  for (bool renewed = false;;) {
    uint32_t status = 0;
    std::optional<std::vector<NoteDatagram>> notes = AskCatchUp(s, since, &status);
    if (!notes && status == kStatusNotValidated && !renewed) {
      uint32_t session = 0;
      renewed = true;
      if (platform::SUCCEEDED(s.note()->ReLogin(&session))) continue;
    }
    if (!notes) {
      ReportFailure("watch --since (the server may keep no notes for catching up)", platform::E_FAIL, status);
      return false;
    }
    for (const NoteDatagram& d : *notes) {
      if (d.archive_id() <= since) return true;  // out of order: not a reply to trust further
      // since moves forward with each printed note, so the next request asks only for notes after
      // the last one shown.
      since = d.archive_id();
      shown->insert(since);
      PrintNote(d.Received(), o.json);
    }
    // A full batch of kMaxNotes sends the loop round to ask again from the new since. A shorter
    // batch ends the catch-up.
    if (notes->size() < CatchUpBody::kMaxNotes) return true;
  }
}

int RunWatch(Session& s, const Options& o) {
  std::set<int32_t> shown;
  if (!o.args.empty()) {
    std::optional<int32_t> since;
    // --since ID must be the only arguments given. The used count rejects trailing text, so "12x"
    // is refused; an out-of-range number throws and is refused as well.
    if (o.args.size() == 2 && o.args[0] == "--since") {
      try {
        size_t used = 0;
        since = std::stoi(o.args[1], &used);
        if (used != o.args[1].size()) since.reset();
      } catch (const std::exception&) {
      }
    }
    if (!since) return Usage(o, "watch takes --since ID, ID an archived note's number");
    if (!PrintArchivedSince(s, o, *since, &shown)) return kExitFailed;
  }
  // When WaitForNotes returns false, the watch ends with exit status 0.
  while (s.signal().WaitForNotes()) {
    Bytes array;
    uint32_t count = 0;
    s.note()->GetNotes(array.get(), &count);
    for (const NoteRecord& n : platform::ReadRecords<NoteRecord>(array.bytes(), count))
      if (n.archive_id() == 0 || !shown.contains(n.archive_id())) PrintNote(n, o.json);
  }
  return 0;
}

int RunPost(Session& s, const Options& o) {
  const std::vector<std::string>& args = o.args;
  std::vector<uint8_t> addresses;
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    AddressEntry entry;
    // A -u or -g with nothing after it is taken as a word of the text instead.
    if ((args[i] == "-u" || args[i] == "-g") && i + 1 < args.size()) {
      std::string user, machine;
      if (args[i] == "-u") {
        if (!ReadUser(o, args[i + 1], &user, &machine)) return kExitUsage;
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
      // Words are joined with single spaces in argument order, wherever the addresses fall among
      // them: "a -g x b" gives the text "a b".
      text += (text.empty() ? "" : " ") + args[i];
    }
  }
  // Standard input is read only when no text word was given and stdin is not a terminal. An
  // interactive post with no text is therefore a usage error rather than a wait for input.
  if (text.empty() && !platform::StdinIsTerminal()) {
    std::stringstream in;
    in << std::cin.rdbuf();
    text = in.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
  }
  if (text.empty()) return Usage(o, "post needs a text");
  std::string ansi = platform::Utf8ToAnsi(text);
  // The length is checked in code-page bytes, after conversion, and must stay below the field
  // size.
  if (ansi.size() >= NoteRecord::kTextSize) return Usage(o, "a note holds at most 500 characters");
  NoteRecord record;
  record.set_text(ansi);
  Bytes note(record.bytes()), to(addresses);
  uint32_t code = 0;
  HRESULT hr =
      s.note()->BroadcastNote(note.get(), to.get(), static_cast<int32_t>(addresses.size() / AddressEntry::kSize),
                              static_cast<int32_t>(AddressEntry::kNameSize), &code);
  // A busy server gets its own wording. Every failure passes the server's code on to
  // ReportFailure.
  if (FAILED(hr)) return ReportFailure(code == kStatusTooBusy ? "post (server busy)" : "post", hr, code);
  return 0;
}

int ListNames(HRESULT hr, const Bytes& list, uint32_t count, uint32_t size, const char* what) {
  if (FAILED(hr)) return ReportFailure(what, hr);
  // The count and the slot size come from the server and are passed on unchanged to split the
  // list.
  for (const std::string& name : ReadNameSlots(list.bytes(), count, size)) std::printf("%s\n", Out(name).c_str());
  return 0;
}

int ListUsers(HRESULT hr, const Bytes& list, uint32_t count, uint32_t code, const char* what, bool details) {
  if (FAILED(hr)) return ReportFailure(what, hr, code);
  for (const UserEntry& u : platform::ReadRecords<UserEntry>(list.bytes(), count)) {
    std::printf("%s/%s", Out(u.user()).c_str(), Out(u.machine()).c_str());
    // With details, tab-separated flags follow each name. The active command passes false and
    // prints bare names.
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
  // max limits only what SetPreferences accepts. Values are printed as stored.
  uint32_t max;
};

// Offsets into the ClientConfig record that GetClientPrefs fills. Every entry is a flag from 0 to
// 1.
constexpr Preference kUserPrefs[] = {
    {"administrator", ClientConfig::kAdminPriv, 1},      {"can-change-prefs", ClientConfig::kCanChangePrefs, 1},
    {"always-on-top", ClientConfig::kAlwaysOnTop, 1},    {"go-to-top-on-new", ClientConfig::kOnTopWithNewMsg, 1},
    {"beep-on-new", ClientConfig::kBeepOnNewMsg, 1},     {"start-in-stealth", ClientConfig::kStartInQuietMode, 1},
    {"can-view-all-groups", ClientConfig::kViewAllGroups, 1}};

// Offsets into GrpServerPrefs. max-archived-notes takes up to 3000 and the rest are flags; the
// multicast address is handled apart as text.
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
  // Each value is read as 32 bits at its offset and printed in table order.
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
    // The server table is recognised by its address, so only server-prefs accepts
    // multicast-address. Under user-prefs that name is reported as an unknown preference.
    if (table.data() == kServerPrefs && name == kMulticastAddress) {
      if (!IsValidMulticastAddress(value)) return "Multicast address must be between 224.0.1.0 and 239.255.255.255.";
      platform::PutTextField(*record, GrpServerPrefs::kMCastAddr, GrpServerPrefs::kMCastAddrSize, value);
      continue;
    }
    const Preference* p = nullptr;
    // The whole table is scanned and the last match wins.
    for (const Preference& candidate : table) p = name == candidate.name ? &candidate : p;
    if (!p) return "unknown preference '" + name + "'";
    unsigned long number = 0;
    size_t used = 0;
    try {
      number = std::stoul(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // Rejects empty text, trailing characters such as "1x", a leading '-' (which stoul would
    // otherwise accept) and any number above max.
    if (used == 0 || used != value.size() || value[0] == '-' || number > p->max)
      return name + " takes a number from 0 to " + std::to_string(p->max);
    // Settings are written into the local record one by one as they pass. A later bad setting
    // returns an error with earlier ones already changed, but callers then send nothing.
    platform::PutFixed32(*record, p->offset, static_cast<uint32_t>(number));
  }
  return "";
}

// user-prefs USER/MACHINE [get | set NAME=VALUE...]
int RunUserPrefs(Session& s, const Options& o) {
  IQuilladmin* admin = s.admin();
  const std::vector<std::string>& a = o.args;
  std::string user, machine;
  if (!ReadUser(o, a[0], &user, &machine)) return kExitUsage;
  bool set = a.size() > 1 && a[1] == "set";
  // No second word, or "get" alone, shows the preferences. "set" is followed by any number of
  // settings. Anything else, including "get x", is refused.
  if (a.size() > 1 && !set && (a[1] != "get" || a.size() > 2)) return Usage(o, "user-prefs takes get or set");
  Bstr u(platform::AnsiToUtf8(user)), m(platform::AnsiToUtf8(machine));
  Bytes current(std::vector<uint8_t>(ClientConfig::kSize, 0));  // filled in place
  uint32_t code = 0;
  HRESULT hr = admin->GetClientPrefs(u.get(), m.get(), current.get(), &code);
  // Success needs both a call that succeeds and the code kNsConfigDone from the server.
  if (FAILED(hr) || code != kNsConfigDone) return ReportFailure("reading the preferences of " + a[0], hr, code);
  // A copy of the current record, so preferences that are not named keep their values when the
  // record is sent back whole.
  std::vector<uint8_t> record = current.bytes();
  if (!set) {
    PrintPreferences(kUserPrefs, record);
    return 0;
  }
  std::string error = SetPreferences(kUserPrefs, std::vector<std::string>(a.begin() + 2, a.end()), &record);
  if (!error.empty()) return Usage(o, error);
  ClientConfig config;
  config.Assign(record);
  // The server keeps an administrator's password from this record.
  if (config.bAdminPriv() && config.szUserPassword().empty())
    return Usage(o, a[0] + " has no password; an administrator needs one (set it in Quilladmin)");
  Bytes changed(record);
  hr = admin->SetClientPrefs(u.get(), m.get(), changed.get(), &code);
  return FAILED(hr) || code != kNsConfigDone ? ReportFailure("setting the preferences of " + a[0], hr, code) : 0;
}

// server-prefs [get | set NAME=VALUE...]
int RunServerPrefs(Session& s, const Options& o) {
  IQuilladmin* admin = s.admin();
  const std::vector<std::string>& a = o.args;
  bool set = !a.empty() && a[0] == "set";
  if (!a.empty() && !set && (a[0] != "get" || a.size() > 1)) return Usage(o, "server-prefs takes get or set");
  // The record is read first even for set, so that the write-back keeps every field that was not
  // named.
  Bytes prefs(std::vector<uint8_t>(GrpServerPrefs::kSize, 0));  // filled in place
  HRESULT hr = admin->GetGrpServerPrefs(prefs.get());
  if (FAILED(hr)) return ReportFailure("reading the server's preferences", hr);
  std::vector<uint8_t> record = prefs.bytes();
  if (!set) {
    // The multicast address is printed first, as text, because it is not in the table of 32-bit
    // values.
    std::printf("%s\t%s\n", kMulticastAddress,
                platform::GetTextField(record, GrpServerPrefs::kMCastAddr, GrpServerPrefs::kMCastAddrSize).c_str());
    PrintPreferences(kServerPrefs, record);
    return 0;
  }
  std::string error = SetPreferences(kServerPrefs, std::vector<std::string>(a.begin() + 1, a.end()), &record);
  if (!error.empty()) return Usage(o, error);
  Bytes changed(record);
  hr = admin->SetGrpServerPrefs(changed.get());
  return FAILED(hr) ? ReportFailure("setting the server's preferences", hr) : 0;
}

int RunGroups(Session& s, const Options&) {
  uint32_t count = 0, size = 0;
  Bytes list;
  HRESULT hr = s.note()->GetAllGroups(&count, &size, list.get());
  return ListNames(hr, list, count, size, "groups");
}

int RunMyGroups(Session& s, const Options&) {
  uint32_t count = 0, size = 0;
  Bytes list;
  HRESULT hr = s.note()->GetMySubscribedGroups(&count, &size, list.get());
  return ListNames(hr, list, count, size, "my-groups");
}

int RunActive(Session& s, const Options&) {
  uint32_t count = 0, code = 0;
  Bytes list;
  HRESULT hr = s.note()->GetActiveUsers(list.get(), &count, &code);
  return ListUsers(hr, list, count, code, "active", false);
}

int RunMembers(Session& s, const Options& o) {
  uint32_t count = 0, code = 0;
  Bytes list;
  Bstr group(o.args[0]);
  // Members are listed with details, so their flags follow each name.
  HRESULT hr = s.note()->GetGroupUsers(group.get(), list.get(), &count, &code);
  return ListUsers(hr, list, count, code, "members", true);
}

int RunUsers(Session& s, const Options&) {
  uint32_t count = 0, code = 0;
  Bytes list;
  HRESULT hr = s.admin()->GetAllNoteClients(list.get(), &count, &code);
  return ListUsers(hr, list, count, code, "users", true);
}

// The exit status of a call that only says whether it failed.
int Done(const Options& o, HRESULT hr, uint32_t code) { return FAILED(hr) ? ReportFailure(o.command, hr, code) : 0; }

int RunJoin(Session& s, const Options& o) {
  uint32_t code = 0;
  Bstr group(o.args[0]);
  HRESULT hr = s.note()->GroupSubscribe(group.get(), &code);
  return Done(o, hr, code);
}

int RunLeave(Session& s, const Options& o) {
  uint32_t code = 0;
  Bstr group(o.args[0]);
  HRESULT hr = s.note()->GroupUnSubscribe(group.get(), &code);
  return Done(o, hr, code);
}

int RunAddGroup(Session& s, const Options& o) {
  uint32_t code = 0;
  Bstr group(o.args[0]);
  HRESULT hr = s.admin()->AddGroup(group.get(), &code);
  return Done(o, hr, code);
}

int RunDeleteGroup(Session& s, const Options& o) {
  uint32_t code = 0;
  Bstr group(o.args[0]);
  HRESULT hr = s.admin()->DeleteGroup(group.get(), &code);
  return Done(o, hr, code);
}

int RunAddUser(Session& s, const Options& o) {
  std::string user, machine;
  if (!ReadUser(o, o.args[0], &user, &machine)) return kExitUsage;
  Bstr u(platform::AnsiToUtf8(user)), m(platform::AnsiToUtf8(machine));
  uint32_t code = 0;
  // This call takes the machine before the user.
  HRESULT hr = s.admin()->AddNoteClient(m.get(), u.get(), nullptr, 0, &code);
  return Done(o, hr, code);
}

int RunDeleteUser(Session& s, const Options& o) {
  std::string user, machine;
  if (!ReadUser(o, o.args[0], &user, &machine)) return kExitUsage;
  Bstr u(platform::AnsiToUtf8(user)), m(platform::AnsiToUtf8(machine));
  uint32_t code = 0;
  HRESULT hr = s.admin()->DeleteNoteClient(m.get(), u.get(), &code);
  return Done(o, hr, code);
}

int RunArchive(Session& s, const Options& o) {
  uint32_t count = 0, code = 0;
  Bytes list;
  HRESULT hr = s.admin()->GetNoteArchiveSum(nullptr, list.get(), &count, &code);
  if (FAILED(hr)) return ReportFailure(o.command, hr, code);
  for (const ArchiveSummary& sum : platform::ReadRecords<ArchiveSummary>(list.bytes(), count))
    std::printf("%d\t%s\t%s\n", sum.id(), Out(sum.sender()).c_str(), Out(sum.text()).c_str());
  return 0;
}

// The note number the command names, or nothing after saying it is none.
std::optional<int32_t> NoteNumber(const Options& o) {
  try {
    // std::stoi reads a leading number and ignores whatever follows, so "12x" is note 12. Only
    // text with no leading number, or one out of range, is refused.
    return std::stoi(o.args[0]);
  } catch (const std::exception&) {
    Usage(o, "'" + o.args[0] + "' is not a note number");
    return std::nullopt;
  }
}

int RunNote(Session& s, const Options& o) {
  std::optional<int32_t> id = NoteNumber(o);
  if (!id) return kExitUsage;
  Bytes header, text, groups, users;
  uint32_t code = 0;
  HRESULT hr = s.admin()->GetNoteDetail(*id, header.get(), text.get(), groups.get(), users.get(), &code);
  if (FAILED(hr)) return ReportFailure(o.command, hr, code);
  // When the header cannot be read, an empty sender is printed rather than a failure.
  std::optional<ArchiveHeader> h = ReadArchiveHeader(header.bytes());
  std::printf("From: %s\n", h ? Out(h->sender()).c_str() : "");
  // Group lines come before To lines, one line for each name in each block.
  for (const auto& [label, block] : {std::pair{"Group", &groups}, std::pair{"To", &users}})
    for (const std::string& name : ListBlockNames(block->bytes())) std::printf("%s: %s\n", label, Out(name).c_str());
  std::printf("\n%s\n", Out(TextBlockText(text.bytes())).c_str());
  return 0;
}

int RunDeleteNote(Session& s, const Options& o) {
  std::optional<int32_t> id = NoteNumber(o);
  if (!id) return kExitUsage;
  uint32_t code = 0;
  HRESULT hr = s.admin()->DeleteNoteArch(*id, &code);
  return Done(o, hr, code);
}

// Commands() returns the entries in this order, and FindCommand searches them from the top.
constexpr Command kCommands[] = {
    {"watch", false, 0,
     "Usage: quillctl [OPTION]... watch [--json] [--since ID]\n\n"
     "Log in and print each note that reaches you (addressed to you, to one of\n"
     "your groups or to everybody), one line per note, until interrupted\n"
     "(Ctrl-C or SIGTERM; the exit status is then 0).\n\n"
     "  --json      print one JSON object per line, with the fields time (seconds\n"
     "              since 1970), id, from, machine, group and text\n"
     "  --since ID  first print the server's archived notes for you numbered\n"
     "              above ID (a script resumes from the last id it printed)\n",
     RunWatch},
    {"post", false, 0,
     "Usage: quillctl [OPTION]... post [-u USER/MACHINE]... [-g GROUP]... [TEXT]...\n\n"
     "Post a note of at most 500 characters to the users and groups named; with\n"
     "no address, to everybody. The words of TEXT are joined by spaces; without\n"
     "TEXT the note is read from standard input.\n\n"
     "  -u USER/MACHINE   send to USER on MACHINE (may be repeated)\n"
     "  -g GROUP          send to the members of GROUP (may be repeated)\n",
     RunPost},
    {"groups", false, 0, "Usage: quillctl [OPTION]... groups\n\nList every group of the server, one per line.\n",
     RunGroups},
    {"my-groups", false, 0, "Usage: quillctl [OPTION]... my-groups\n\nList the groups you are in, one per line.\n",
     RunMyGroups},
    {"join", false, 1, "Usage: quillctl [OPTION]... join GROUP\n\nMake yourself a member of GROUP.\n", RunJoin},
    {"leave", false, 1, "Usage: quillctl [OPTION]... leave GROUP\n\nTake yourself out of GROUP.\n", RunLeave},
    {"members", false, 1,
     "Usage: quillctl [OPTION]... members GROUP\n\n"
     "List the members of GROUP as USER/MACHINE, one per line; a member who is\n"
     "logged in now is followed by a tab and \"logged in\".\n",
     RunMembers},
    {"active", false, 0, "Usage: quillctl [OPTION]... active\n\nList the users logged in now, as USER/MACHINE.\n",
     RunActive},
    {"users", true, 0,
     "Usage: quillctl --admin [OPTION]... users\n\n"
     "List every user as USER/MACHINE, each followed by its flags (logged in,\n"
     "administrator, multicast), separated by tabs.\n",
     RunUsers},
    {"add-user", true, 1,
     "Usage: quillctl --admin [OPTION]... add-user USER/MACHINE\n\n"
     "Add a user with the server's default preferences and no password.\n",
     RunAddUser},
    {"delete-user", true, 1,
     "Usage: quillctl --admin [OPTION]... delete-user USER/MACHINE\n\n"
     "Delete a user and its group memberships. A user who is logged in is\n"
     "logged out.\n",
     RunDeleteUser},
    {"user-prefs", true, 1,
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
     "  can-view-all-groups   the desktop lists every group, not only the user's\n",
     RunUserPrefs},
    {"add-group", true, 1,
     "Usage: quillctl --admin [OPTION]... add-group GROUP\n\nAdd a group (a name of at most 50 characters).\n",
     RunAddGroup},
    {"delete-group", true, 1,
     "Usage: quillctl --admin [OPTION]... delete-group GROUP\n\nDelete a group and every membership in it.\n",
     RunDeleteGroup},
    {"archive", true, 0,
     "Usage: quillctl --admin [OPTION]... archive\n\n"
     "List the archived notes, one per line: number, sender (USER/MACHINE) and\n"
     "the start of the text, separated by tabs.\n",
     RunArchive},
    {"note", true, 1,
     "Usage: quillctl --admin [OPTION]... note ID\n\n"
     "Show the archived note number ID: its sender, the groups and users it was\n"
     "addressed to, and its text.\n",
     RunNote},
    {"delete-note", true, 1,
     "Usage: quillctl --admin [OPTION]... delete-note ID\n\nDelete the archived note number ID.\n", RunDeleteNote},
    {"server-prefs", true, 0,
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
     "                        default-start-in-stealth, default-can-view-all-groups\n",
     RunServerPrefs},
};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

// Names must match exactly, case included. Any other name gives nullptr, which callers must check.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}
