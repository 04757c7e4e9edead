/*
 * Implements the fault tests' shared helpers: reading a machine's service log, and an
 * administrator console that holds a CNote session with a CQuilladmin bound to it. LogIn must come
 * first, because it creates both objects that every other method calls through. The destructor
 * logs out and shuts down only when LogIn has created note_. The list methods decode the byte
 * arrays the engine fills in and return false on a failed call or on data that does not match the
 * reported count.
 */
#include "tests/faults/fault_support.h"

#include "platform/coding.h"
#include "platform/testing/child_process.h"
#include "shared/crypto/password_cipher.h"
#include "shared/records/archive_summary.h"
#include "shared/records/archived_note.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"

namespace quillet::faults {
namespace {

using platform::Bstr;
using platform::HRESULT;
using platform::Variant;

}  // namespace

std::string ServiceLog(quillet::testing::TestLan& lan, const std::string& machine) {
  // Reads QuilletService.log straight from the root of the named machine in the test LAN.
  return platform::testing::ChildProcess::Slurp(lan.Machine(machine).root + "/QuilletService.log");
}

AdminConsole::~AdminConsole() {
  if (!note_) return;
  note_->Logout();
  note_->ShutdownNotes();
}

HRESULT AdminConsole::LogIn(int32_t* status) {
  note_ = platform::ComPtr<CNote>(new CNote);
  admin_ = platform::ComPtr<CQuilladmin>(new CQuilladmin);
  // The password goes to Login already encrypted through EncryptPassword.
  Bstr version("1.0"), user("Administrator"), machine("quillserver"), password(EncryptPassword("Vesta"));
  HRESULT hr = note_->InitNotes(0, version.get(), nullptr, 0, 0);
  if (platform::SUCCEEDED(hr)) hr = note_->Login(machine.get(), user.get(), password.get(), 1, status);
  // As every client does when the server's settings were not yet stored
  // (its answer to the first look-up came too late on a busy machine):
  // start again with them.
  if (platform::FAILED(hr) && *status == kLoginServerSettingsChanged) {
    // The session is shut down before InitNotes runs again, so the retry starts from a fresh
    // initialization.
    note_->ShutdownNotes();
    hr = note_->InitNotes(0, version.get(), nullptr, 0, 0);
    if (platform::SUCCEEDED(hr)) hr = note_->Login(machine.get(), user.get(), password.get(), 1, status);
  }
  // InitAdmin runs only after a successful login; otherwise the failing HRESULT is returned and
  // admin_ stays unbound.
  return platform::SUCCEEDED(hr) ? admin_->InitAdmin(note_.Get()) : hr;
}

HRESULT AdminConsole::AddUser(const std::string& user, const std::string& machine, uint32_t* code) {
  Bstr u(user), m(machine);
  return admin_->AddNoteClient(m.get(), u.get(), nullptr, 0, code);
}

HRESULT AdminConsole::AddGroup(const std::string& group, uint32_t* code) {
  Bstr g(group);
  return admin_->AddGroup(g.get(), code);
}

HRESULT AdminConsole::Post(const std::string& group, const std::string& text, uint32_t* code) {
  NoteRecord record;
  record.set_text(text);
  AddressEntry to;
  to.set_type(kAddressGroup);
  to.set_name(group);
  Variant note_array(record.bytes()), address_array(to.bytes());
  // Sends one address entry and passes 51 as that entry's size.
  return note_->BroadcastNote(note_array.get(), address_array.get(), 1, 51, code);
}

HRESULT AdminConsole::PostToUser(const std::string& user, const std::string& machine, const std::string& text,
                                 uint32_t* code) {
  NoteRecord record;
  record.set_text(text);
  AddressEntry to;
  to.set_type(kAddressUser);
  to.set_name(user);
  to.set_machine(machine);
  Variant note_array(record.bytes()), address_array(to.bytes());
  return note_->BroadcastNote(note_array.get(), address_array.get(), 1, AddressEntry::kSize, code);
}

bool AdminConsole::Users(std::set<std::string>* users) {
  Variant list;
  uint32_t count = 0, code = 0;
  if (platform::FAILED(admin_->GetAllNoteClients(list.get(), &count, &code))) return false;
  std::vector<uint8_t> bytes = list.bytes();
  users->clear();
  // Each entry becomes "user/machine" in the set, so a repeated pair collapses and the size falls
  // short of count, which gives false.
  for (const UserEntry& u : platform::ReadRecords<UserEntry>(bytes, count)) users->insert(u.user() + "/" + u.machine());
  return users->size() == count;
}

bool AdminConsole::Groups(std::set<std::string>* groups) {
  Variant list;
  uint32_t count = 0, size = 0;
  if (platform::FAILED(note_->GetAllGroups(&count, &size, list.get()))) return false;
  std::vector<uint8_t> bytes = list.bytes();
  groups->clear();
  // Reads fixed slots of size bytes each; for example, count 3, size 32 and 96 bytes read at
  // offsets 0, 32 and 64. A zero size reads nothing.
  for (size_t at = 0; size && at + size <= bytes.size() && groups->size() < count; at += size)
    groups->insert(platform::GetTextField(bytes, at, size));
  return groups->size() == count;
}

bool AdminConsole::Archive(std::vector<ArchivedNote>* notes) {
  Variant list;
  uint32_t count = 0, code = 0;
  if (platform::FAILED(admin_->GetNoteArchiveSum(nullptr, list.get(), &count, &code))) return false;
  std::vector<uint8_t> bytes = list.bytes();
  // Rejects a buffer too short to hold count summaries before any record is read.
  if (bytes.size() < static_cast<size_t>(count) * ArchiveSummary::kSize) return false;
  notes->clear();
  for (const ArchiveSummary& summary : platform::ReadRecords<ArchiveSummary>(bytes, count)) {
    Variant header, text, groups, users;
    // Each note is fetched by its id. The first failed call or unreadable header returns false and
    // leaves notes only partly filled.
    HRESULT hr = admin_->GetNoteDetail(summary.id(), header.get(), text.get(), groups.get(), users.get(), &code);
    std::optional<ArchiveHeader> head = ReadArchiveHeader(header.bytes());
    if (platform::FAILED(hr) || !head) return false;
    notes->push_back({summary.id(), head->sender(), TextBlockText(text.bytes())});
  }
  return true;
}

}  // namespace quillet::faults
