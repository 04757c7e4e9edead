#include "tests/faults/fault_support.h"

#include "platform/coding.h"
#include "shared/crypto/password_cipher.h"
#include "shared/records/archive_summary.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"
#include "tests/support/child_process.h"

namespace quillet::faults {
namespace {

using platform::HRESULT;

// A byte-array VARIANT's bytes, the VARIANT cleared.
std::vector<uint8_t> Take(platform::VARIANT* array) {
  std::vector<uint8_t> bytes;
  platform::ReadByteArrayVariant(*array, &bytes);
  platform::VariantClear(array);
  return bytes;
}

}  // namespace

std::string ServiceLog(quillet::testing::TestLan& lan, const std::string& machine) {
  return quillet::testing::ChildProcess::Slurp(lan.Machine(machine).root + "/QuilletService.log");
}

AdminConsole::~AdminConsole() {
  if (!note_) return;
  note_->Logout();
  note_->ShutdownNotes();
}

HRESULT AdminConsole::LogIn(int32_t* status) {
  note_ = platform::ComPtr<CNote>(new CNote);
  admin_ = platform::ComPtr<CQuilladmin>(new CQuilladmin);
  Bstr version("1.0"), user("Administrator"), machine("quillserver"), password(EncryptPassword("Vesta"));
  HRESULT hr = note_->InitNotes(0, version.value, nullptr, 0, 0);
  if (platform::SUCCEEDED(hr)) hr = note_->Login(machine.value, user.value, password.value, 1, status);
  return platform::SUCCEEDED(hr) ? admin_->InitAdmin(note_.Get()) : hr;
}

HRESULT AdminConsole::AddUser(const std::string& user, const std::string& machine, uint32_t* code) {
  Bstr u(user), m(machine);
  return admin_->AddNoteClient(m.value, u.value, nullptr, 0, code);
}

HRESULT AdminConsole::AddGroup(const std::string& group, uint32_t* code) {
  Bstr g(group);
  return admin_->AddGroup(g.value, code);
}

HRESULT AdminConsole::Post(const std::string& group, const std::string& text, uint32_t* code) {
  NoteRecord record;
  record.set_text(text);
  AddressEntry to;
  to.set_type(kAddressGroup);
  to.set_name(group);
  platform::VARIANT note_array, address_array;
  platform::VariantInit(&note_array);
  platform::VariantInit(&address_array);
  platform::MakeByteArrayVariant(record.bytes(), &note_array);
  platform::MakeByteArrayVariant(to.bytes(), &address_array);
  HRESULT hr = note_->BroadcastNote(&note_array, &address_array, 1, 51, code);
  platform::VariantClear(&note_array);
  platform::VariantClear(&address_array);
  return hr;
}

bool AdminConsole::Users(std::set<std::string>* users) {
  platform::VARIANT list;
  platform::VariantInit(&list);
  uint32_t count = 0, code = 0;
  if (platform::FAILED(admin_->GetAllNoteClients(&list, &count, &code))) return false;
  std::vector<uint8_t> bytes = Take(&list);
  users->clear();
  for (const UserEntry& u : platform::ReadRecords<UserEntry>(bytes, count)) users->insert(u.user() + "/" + u.machine());
  return users->size() == count;
}

bool AdminConsole::Groups(std::set<std::string>* groups) {
  platform::VARIANT list;
  platform::VariantInit(&list);
  uint32_t count = 0, size = 0;
  if (platform::FAILED(note_->GetAllGroups(&count, &size, &list))) return false;
  std::vector<uint8_t> bytes = Take(&list);
  groups->clear();
  for (size_t at = 0; size && at + size <= bytes.size() && groups->size() < count; at += size)
    groups->insert(platform::GetTextField(bytes, at, size));
  return groups->size() == count;
}

bool AdminConsole::Archive(std::vector<ArchivedNote>* notes) {
  platform::VARIANT list;
  platform::VariantInit(&list);
  uint32_t count = 0, code = 0;
  if (platform::FAILED(admin_->GetNoteArchiveSum(nullptr, &list, &count, &code))) return false;
  std::vector<uint8_t> bytes = Take(&list);
  if (bytes.size() < static_cast<size_t>(count) * ArchiveSummary::kSize) return false;
  notes->clear();
  for (const ArchiveSummary& summary : platform::ReadRecords<ArchiveSummary>(bytes, count)) {
    platform::VARIANT header, text, groups, users;
    for (platform::VARIANT* v : {&header, &text, &groups, &users}) platform::VariantInit(v);
    HRESULT hr = admin_->GetNoteDetail(summary.id(), &header, &text, &groups, &users, &code);
    std::vector<uint8_t> head = Take(&header), body = Take(&text);
    Take(&groups);
    Take(&users);
    // The text block: its length, a zero word, the text with its terminating zero.
    if (platform::FAILED(hr) || head.size() < 107 || body.size() < 9) return false;
    notes->push_back(
        {summary.id(), platform::GetTextField(head, 12, 95), platform::GetTextField(body, 8, body.size() - 8)});
  }
  return true;
}

}  // namespace quillet::faults
