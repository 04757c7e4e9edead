/*
 * Lets the administrator move a user between the groups it belongs to and the other groups, then
 * sends the difference to the server. CUserGroups fetches the user's groups and all groups once,
 * and keys each distinct name by its index in m_Groups. CUserGroupsDialog shows those keys in two
 * lists and hands back the member keys on OK. Apply compares the edited keys with the first ones
 * and does nothing if no fetch happened.
 */
#include "admin/dialogs/user_groups_dialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/admin_strings.h"
#include "admin/dialogs/group_membership.h"
#include "admin/dialogs/member_lists.h"
#include "platform/text/codepage.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/engine_lists.h"
#include "shared/gui/user_alerts.h"
#include "shared/records/note_server_records.h"

namespace {

// Every fetched name goes through AnsiPrefix with this limit before it gets a key.
constexpr size_t kMaxGroupName = TeamquillName::kNameSize - 1;

}  // namespace

CUserGroupsDialog::CUserGroupsDialog(const QString& user, const QString& machine,
                                     const std::vector<std::string>& groups, const std::vector<int>& members,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName("userGroups");
  setWindowTitle(text::kUserGroupsTitle + user + "/" + machine);
  m_Lists = new CMemberLists(text::kMemberOfLabel, text::kAvailableGroupsLabel, this);
  // Members fill the left list in the order of members; every other key goes to the right list in
  // index order, so each group appears once.
  for (int key : members) m_Lists->AddRow(FromAnsi(groups[key]), key, true);
  for (int key = 0; key < static_cast<int>(groups.size()); ++key)
    if (std::find(members.begin(), members.end(), key) == members.end())
      m_Lists->AddRow(FromAnsi(groups[key]), key, false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_Lists);
  layout->addWidget(CreateOkCancel(this));
}

std::vector<int> CUserGroupsDialog::MemberKeys() const { return m_Lists->MemberKeys(); }

// A failed fetch leaves m_Fetched false, so the next click tries again. A cancelled dialog keeps
// the earlier edits in m_Members.
void CUserGroups::Edit(QWidget* parent, INote* note, const std::string& user, const std::string& machine) {
  if (!m_Fetched && !Fetch(note, user, machine))
    return user_alerts::ShowMessage(parent, text::kGroupsLoadFailed, user_alerts::Severity::kError);
  CUserGroupsDialog dialog(FromAnsi(user), FromAnsi(machine), m_Groups, m_Members, parent);
  if (dialog.exec() == QDialog::Accepted) m_Members = dialog.MemberKeys();
}

// Without a fetch the group editor never opened, so nothing has changed and the result is true.
// For example, first {0,2} and edited {2,3} joins key 3 and leaves key 0. Both runs take place
// before the &&, so the leaving is tried even when the joining failed.
bool CUserGroups::Apply(INote* note, const std::string& user, const std::string& machine) const {
  if (!m_Fetched) return true;
  auto changes = [&](const std::vector<int>& keys) {
    std::vector<GroupMembership> out;
    for (int key : keys) out.push_back({user, machine, m_Groups[key]});
    return out;
  };
  bool joined = ChangeMemberships(note, true, changes(KeysMissingFrom(m_Members, m_FirstMembers)));
  bool left = ChangeMemberships(note, false, changes(KeysMissingFrom(m_FirstMembers, m_Members)));
  return joined && left;
}

// Both lists must arrive before any state changes, so a failed fetch keeps the previous keys.
// key_of reuses the key of a name that matches without case, otherwise it appends the name. For
// example, mine {"Sales"} and all {"sales","Dev"} give m_Groups {"Sales","Dev"} and first members
// {0}.
bool CUserGroups::Fetch(INote* note, const std::string& user, const std::string& machine) {
  std::vector<std::string> mine, all;
  if (!FetchUserGroups(note, FromAnsi(user), FromAnsi(machine), &mine) || !FetchGroups(note, true, &all)) return false;
  // The user's groups first, then every other group; names compare without case.
  m_Groups.clear();
  m_FirstMembers.clear();
  auto key_of = [this](const std::string& name) {
    auto held = std::find_if(m_Groups.begin(), m_Groups.end(),
                             [&](const std::string& g) { return platform::AnsiEqualNoCase(g, name); });
    if (held != m_Groups.end()) return static_cast<int>(held - m_Groups.begin());
    m_Groups.push_back(name);
    return static_cast<int>(m_Groups.size() - 1);
  };
  for (const std::string& name : mine) {
    int key = key_of(platform::AnsiPrefix(name, kMaxGroupName));
    // A group listed twice for the user is skipped, keeping the member keys unique.
    if (std::find(m_FirstMembers.begin(), m_FirstMembers.end(), key) == m_FirstMembers.end())
      m_FirstMembers.push_back(key);
  }
  for (const std::string& name : all) key_of(platform::AnsiPrefix(name, kMaxGroupName));
  // The edit starts from the fetched membership, so Apply sees no change until the dialog alters
  // m_Members.
  m_Members = m_FirstMembers;
  m_Fetched = true;
  return true;
}
