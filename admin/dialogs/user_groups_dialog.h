// "User Groups - user/machine", opened from the User dialog: which groups the
// user belongs to. CUserGroups keeps the membership as first fetched and as
// edited; the edit reaches the server only when the User dialog ends with OK.
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "shared/com/note_interface.h"

class CMemberLists;

class CUserGroupsDialog : public QDialog {
  Q_OBJECT

 public:
  // groups: every group, keyed by index; members: the keys shown on the left.
  CUserGroupsDialog(const QString& user, const QString& machine, const std::vector<std::string>& groups,
                    const std::vector<int>& members, QWidget* parent = nullptr);

  std::vector<int> MemberKeys() const;

 private:
  CMemberLists* m_Lists = nullptr;
};

class CUserGroups {
 public:
  // Fetches the lists the first time (string 135 when the server does not
  // give them), then lets the administrator edit the membership.
  void Edit(QWidget* parent, INote* note, const std::string& user, const std::string& machine);
  // Joins the groups added, then leaves the groups removed; each run stops
  // at its first failure. False when a change failed.
  bool Apply(INote* note, const std::string& user, const std::string& machine) const;

 private:
  bool Fetch(INote* note, const std::string& user, const std::string& machine);

  bool m_Fetched = false;
  std::vector<std::string> m_Groups;  // every group, in 51-byte slots
  std::vector<int> m_FirstMembers;    // keys as first fetched
  std::vector<int> m_Members;         // keys as edited
};
