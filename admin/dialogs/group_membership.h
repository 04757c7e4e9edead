// Changes of group membership as the User Groups and Group dialogs apply
// them: one user on one machine joining or leaving one group.
#pragma once

#include <string>
#include <vector>

#include "shared/com/note_interface.h"

struct GroupMembership {
  std::string user, machine, group;
};

// GroupUserSubscribe (or GroupUserUnSubscribe) for each change in turn,
// stopping at the first failure; false when one failed.
bool ChangeMemberships(INote* note, bool subscribe, const std::vector<GroupMembership>& changes);
