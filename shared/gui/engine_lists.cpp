#include "shared/gui/engine_lists.h"

#include "platform/coding.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"

namespace {

std::vector<UserEntry> UsersIn(const CByteArray& list, uint32_t count) {
  std::vector<uint8_t> bytes = list.bytes();
  std::vector<UserEntry> users;
  for (size_t at = 0; users.size() < count && at + UserEntry::kSize <= bytes.size(); at += UserEntry::kSize) {
    users.emplace_back();
    users.back().Assign(std::span<const uint8_t>(bytes).subspan(at, UserEntry::kSize));
  }
  return users;
}

}  // namespace

bool FetchGroups(INote* note, bool all_groups, std::vector<std::string>* names) {
  uint32_t count = 0, name_length = 0;
  CByteArray list;
  platform::HRESULT hr = all_groups ? note->GetAllGroups(&count, &name_length, list.get())
                                    : note->GetMySubscribedGroups(&count, &name_length, list.get());
  if (platform::FAILED(hr)) return false;
  std::vector<uint8_t> bytes = list.bytes();
  names->clear();
  for (size_t at = 0; name_length > 0 && names->size() < count && at + name_length <= bytes.size(); at += name_length)
    names->push_back(platform::GetTextField(bytes, at, name_length));
  return true;
}

bool FetchActiveUsers(INote* note, std::vector<UserEntry>* users) {
  uint32_t count = 0, code = 0;
  CByteArray list;
  if (platform::FAILED(note->GetActiveUsers(list.get(), &count, &code))) return false;
  *users = UsersIn(list, count);
  return true;
}

bool FetchGroupUsers(INote* note, const QString& group, std::vector<UserEntry>* users) {
  uint32_t count = 0, code = 0;
  CByteArray list;
  if (platform::FAILED(note->GetGroupUsers(CBstr(group).get(), list.get(), &count, &code))) return false;
  *users = UsersIn(list, count);
  return true;
}
