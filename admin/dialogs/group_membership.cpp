/*
 * Sends each change to INote as three CBstr strings converted from the ANSI fields; changes before
 * a failed one stay applied, and code is filled but never read.
 */
#include "admin/dialogs/group_membership.h"

#include "shared/gui/ansi_text.h"

bool ChangeMemberships(INote* note, bool subscribe, const std::vector<GroupMembership>& changes) {
  uint32_t code = 0;
  for (const GroupMembership& c : changes) {
    CBstr user(FromAnsi(c.user)), machine(FromAnsi(c.machine)), group(FromAnsi(c.group));
    platform::HRESULT hr = subscribe ? note->GroupUserSubscribe(user.get(), machine.get(), group.get(), &code)
                                     : note->GroupUserUnSubscribe(user.get(), machine.get(), group.get(), &code);
    if (platform::FAILED(hr)) return false;
  }
  return true;
}
