// "Add New Group": one name, checked here and added by the server.
#pragma once

#include <QDialog>
#include <string>

#include "shared/com/quilladmin_interface.h"

class QLineEdit;

class CAddGroupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAddGroupDialog(QWidget* parent = nullptr);

  // OK: stays open on an empty name or one the name rule refuses.
  void accept() override;

  // The trimmed name, once accepted.
  const std::string& name() const { return m_Name; }

 private:
  QLineEdit* m_Edit = nullptr;
  std::string m_Name;
};

// Runs the dialog and asks the server to add the group; when the group
// exists the administrator may enter another name. True, with *added set,
// when the server added a group.
bool RunAddGroupDialog(QWidget* parent, IQuilladmin* admin, std::string* added);
