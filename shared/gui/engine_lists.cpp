#include "shared/gui/engine_lists.h"

#include "platform/coding.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"

namespace {

// Group names in slots of the stride the call returned.
std::vector<std::string> NamesIn(const CByteArray& list, uint32_t count, uint32_t name_length) {
  std::vector<uint8_t> bytes = list.bytes();
  std::vector<std::string> names;
  for (size_t at = 0; name_length > 0 && names.size() < count && at + name_length <= bytes.size(); at += name_length)
    names.push_back(platform::GetTextField(bytes, at, name_length));
  return names;
}

}  // namespace

bool FetchGroups(INote* note, bool all_groups, std::vector<std::string>* names) {
  uint32_t count = 0, name_length = 0;
  CByteArray list;
  platform::HRESULT hr = all_groups ? note->GetAllGroups(&count, &name_length, list.get())
                                    : note->GetMySubscribedGroups(&count, &name_length, list.get());
  if (platform::FAILED(hr)) return false;
  *names = NamesIn(list, count, name_length);
  return true;
}

bool FetchUserGroups(INote* note, const QString& user, const QString& machine, std::vector<std::string>* names) {
  uint32_t count = 0, name_length = 0;
  CByteArray list;
  if (platform::FAILED(
          note->GetSubscribedGroups(CBstr(user).get(), CBstr(machine).get(), &count, &name_length, list.get())))
    return false;
  *names = NamesIn(list, count, name_length);
  return true;
}

bool FetchAllNoteClients(IQuilladmin* admin, std::vector<UserEntry>* users) {
  uint32_t count = 0, code = 0;
  CByteArray list;
  if (platform::FAILED(admin->GetAllNoteClients(list.get(), &count, &code))) return false;
  // A count the server cannot have sent leaves the list empty.
  *users = count > kMaxNoteClients ? std::vector<UserEntry>() : platform::ReadRecords<UserEntry>(list.bytes(), count);
  return true;
}

bool FetchActiveUsers(INote* note, std::vector<UserEntry>* users) {
  uint32_t count = 0, code = 0;
  CByteArray list;
  if (platform::FAILED(note->GetActiveUsers(list.get(), &count, &code))) return false;
  *users = platform::ReadRecords<UserEntry>(list.bytes(), count);
  return true;
}

bool FetchGroupUsers(INote* note, const QString& group, std::vector<UserEntry>* users) {
  uint32_t count = 0, code = 0;
  CByteArray list;
  if (platform::FAILED(note->GetGroupUsers(CBstr(group).get(), list.get(), &count, &code))) return false;
  *users = platform::ReadRecords<UserEntry>(list.bytes(), count);
  return true;
}
