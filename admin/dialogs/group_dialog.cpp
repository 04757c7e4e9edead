/*
 * Builds the membership dialog for one group by merging two server lists: the group's users, then
 * every other note client not already among them. Each row is keyed by its index in that merged
 * vector, and members occupy indices 0 to members-1. On OK those initial indices are compared with
 * the keys left in the member list. The keys that disappeared are unsubscribed and the keys that
 * appeared are subscribed, both through ChangeMemberships.
 */
#include "admin/dialogs/group_dialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "admin/admin_strings.h"
#include "admin/dialogs/group_membership.h"
#include "admin/dialogs/member_lists.h"
#include "platform/text/codepage.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/engine_lists.h"
#include "shared/gui/user_alerts.h"

namespace {

// Matches on both user and machine, ignoring case, so the same user on another machine counts as a
// different client.
bool SameUser(const UserEntry& a, const UserEntry& b) {
  return platform::AnsiEqualNoCase(a.user(), b.user()) && platform::AnsiEqualNoCase(a.machine(), b.machine());
}

// Each key is an index into users, so the keys must come from a dialog built on this same vector.
std::vector<GroupMembership> Changes(const std::string& group, const std::vector<UserEntry>& users,
                                     const std::vector<int>& keys) {
  std::vector<GroupMembership> changes;
  for (int key : keys) changes.push_back({users[key].user(), users[key].machine(), group});
  return changes;
}

}  // namespace

CGroupDialog::CGroupDialog(const QString& group, const std::vector<UserEntry>& users, size_t members, QWidget* parent)
    : QDialog(parent) {
  setObjectName("group");
  setWindowTitle(group + text::kGroupTitleSuffix);
  m_Lists = new CMemberLists(text::kGroupMembersLabel, text::kNonMembersLabel, this);
  // The index doubles as the row key, and i < members picks the side; with 2 members out of 5
  // users, keys 0 and 1 go left and keys 2 to 4 go right.
  for (size_t i = 0; i < users.size(); ++i)
    m_Lists->AddRow(FromAnsi(users[i].user() + "/" + users[i].machine()), static_cast<int>(i), i < members);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_Lists);
  layout->addWidget(CreateOkCancel(this));
}

std::vector<int> CGroupDialog::MemberKeys() const { return m_Lists->MemberKeys(); }

void RunGroupDialog(QWidget* parent, INote* note, IQuilladmin* admin, const std::string& group) {
  QString name = FromAnsi(group);
  std::vector<UserEntry> users, everybody;
  if (!FetchGroupUsers(note, name, &users))
    return user_alerts::ShowMessage(parent, text::kGroupsLoadFailed, user_alerts::Severity::kError);
  if (!FetchAllNoteClients(admin, &everybody))
    return user_alerts::ShowMessage(parent, text::kUsersLoadFailed, user_alerts::Severity::kError);
  // The search below is bounded to the first members entries, so appended clients are never
  // matched against one another.
  size_t members = users.size();
  for (const UserEntry& user : everybody)
    if (std::none_of(users.begin(), users.begin() + members, [&](const UserEntry& m) { return SameUser(m, user); }))
      users.push_back(user);

  CGroupDialog dialog(name, users, members, parent);
  if (dialog.exec() != QDialog::Accepted) return;
  // first is the initial member keys 0..members-1; with members = 3 and now = {0, 2, 4}, key 1
  // left and key 4 joined.
  std::vector<int> first(members), now = dialog.MemberKeys();
  std::iota(first.begin(), first.end(), 0);
  // Removals are sent before additions, and additions still run when removals failed; one message
  // covers either failure.
  bool left = ChangeMemberships(note, false, Changes(group, users, KeysMissingFrom(first, now)));
  bool joined = ChangeMemberships(note, true, Changes(group, users, KeysMissingFrom(now, first)));
  if (!left || !joined)
    user_alerts::ShowMessage(parent, text::kGroupMembersUpdateFailed, user_alerts::Severity::kError);
}
