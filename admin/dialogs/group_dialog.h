// "<group> Group": the group's members and the users outside it. OK leaves
// and joins the group for the users moved across.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/wire/request.h"

class CMemberLists;

class CGroupDialog : public QDialog {
  Q_OBJECT

 public:
  // users: members first, keyed by index; the first `members` are shown on the left.
  CGroupDialog(const QString& group, const std::vector<UserEntry>& users, size_t members, QWidget* parent = nullptr);

  std::vector<int> MemberKeys() const;

 private:
  CMemberLists* m_Lists = nullptr;
};

// Loads both lists (string 135 or 143 when the server does not give them),
// runs the dialog, and on OK unsubscribes the users removed, then subscribes
// the users added, each run stopping at its first failure (string 173).
void RunGroupDialog(QWidget* parent, INote* note, IQuilladmin* admin, const std::string& group);
