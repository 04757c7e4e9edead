// The engine's lists of groups and users that the windows show, read out of
// the byte arrays INote returns. Each call is false when the engine call
// fails; only whole entries that the array holds are read, never more than
// the count it reports.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/system_limits.h"
#include "shared/wire/request.h"

// All groups, or only those the user subscribes to.
bool FetchGroups(INote* note, bool all_groups, std::vector<std::string>* names);
// The users logged in now.
bool FetchActiveUsers(INote* note, std::vector<UserEntry>* users);
// The members of a group, each with its logged-in flag.
bool FetchGroupUsers(INote* note, const QString& group, std::vector<UserEntry>* users);
// The groups another user on machine subscribes to.
bool FetchUserGroups(INote* note, const QString& user, const QString& machine, std::vector<std::string>* names);
// Every user record of the server; a list longer than a server can hold is
// taken as empty.
bool FetchAllNoteClients(IQuilladmin* admin, std::vector<UserEntry>* users);
