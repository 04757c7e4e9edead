/*
 * Asks the engine for a list and turns the byte array it fills into a vector. Group names arrive
 * as count slots of name_length bytes each, and users as count UserEntry records. A failed call
 * returns false before the output is touched, so the caller's vector keeps its old contents.
 */
#include "shared/gui/engine_lists.h"

#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/records/name_list.h"

// all_groups picks between the two engine calls, and both fill the same count, slot length and
// array.
bool FetchGroups(INote* note, bool all_groups, std::vector<std::string>* names) {
  uint32_t count = 0, name_length = 0;
  CByteArray list;
  platform::HRESULT hr = all_groups ? note->GetAllGroups(&count, &name_length, list.get())
                                    : note->GetMySubscribedGroups(&count, &name_length, list.get());
  if (platform::FAILED(hr)) return false;
  *names = ReadNameSlots(list.bytes(), count, name_length);
  return true;
}

bool FetchUserGroups(INote* note, const QString& user, const QString& machine, std::vector<std::string>* names) {
  uint32_t count = 0, name_length = 0;
  CByteArray list;
  // The two CBstr temporaries last until the end of the full call expression, so the engine sees
  // valid strings throughout.
  if (platform::FAILED(
          note->GetSubscribedGroups(CBstr(user).get(), CBstr(machine).get(), &count, &name_length, list.get())))
    return false;
  *names = ReadNameSlots(list.bytes(), count, name_length);
  return true;
}

bool FetchAllNoteClients(IQuilladmin* admin, std::vector<UserEntry>* users) {
  uint32_t count = 0, code = 0;
  CByteArray list;
  if (platform::FAILED(admin->GetAllNoteClients(list.get(), &count, &code))) return false;
  // A count the server cannot have sent leaves the list empty.
  *users = count > kMaxUsers ? std::vector<UserEntry>() : platform::ReadRecords<UserEntry>(list.bytes(), count);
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
