// "Groups" (resource 142): the user moves groups between "My Groups" and
// "Available Groups"; the Groups command then joins and leaves them.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "desktop/prefs/group_name_list.h"
#include "shared/com/note_interface.h"

class QListWidget;
class QPushButton;

class CGroupsDialog : public QDialog {
  Q_OBJECT

 public:
  // Available: every group of all_groups not in my_groups (any case).
  CGroupsDialog(const std::vector<std::string>& all_groups, const std::vector<std::string>& my_groups,
                QWidget* parent = nullptr);

  // The rows of "My Groups", the user's new list once the dialog is accepted.
  std::vector<std::string> MyGroups() const;

 private:
  void CreateLists(const std::vector<std::string>& all_groups, const std::vector<std::string>& my_groups);
  QLayout* CreateMoveButtons();
  void Move(QListWidget* from, QListWidget* to);

  QListWidget* m_Mine = nullptr;
  QListWidget* m_Available = nullptr;
  QPushButton* m_Join = nullptr;
  QPushButton* m_Leave = nullptr;
};

// The Groups command, for a logged-in view: shows the server's lists, then
// joins the groups added and leaves the groups removed (each run stops at
// its first failure) and refreshes the cache from the server. A list the
// server does not give becomes a local message. The calls run off the
// window's thread: this returns at once, and the dialog opens over parent
// when the lists are in (nothing happens once parent is gone).
void RunGroupsCommand(QWidget* parent, INote* note, CGroupNameList* cache,
                      const std::function<void(const QString&)>& add_local_message);
