// "Add User" and "Edit User": a user's name and machine, administrator
// privilege and password, preferences, and (through "&User Groups") group
// membership. OK adds or updates the user on the server and then applies the
// membership changes; the dialog stays open when the server refuses.
#pragma once

#include <QDialog>
#include <span>
#include <string>

#include "shared/gui/dialog_controls.h"
#include "admin/dialogs/user_groups_dialog.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/records/client_config.h"
#include "shared/wire/request.h"

class QCheckBox;
class QLineEdit;
class QGroupBox;

struct UserDialogOutcome {
  bool done = false;
  bool admin = false;
  std::string user, machine;
};

class CUserDialog : public QDialog {
  Q_OBJECT

 public:
  // editing == nullptr: add mode. config: the user's record (edit mode) or
  // the server's defaults for new users (add mode).
  CUserDialog(INote* note, IQuilladmin* admin, const UserEntry* editing, const ClientConfig& config,
              QWidget* parent = nullptr);

  void accept() override;

  // Set once the server took the user.
  const UserDialogOutcome& outcome() const { return m_Outcome; }

 private:
  QLayout* CreateIdentityFields(const UserEntry* editing);
  QGroupBox* CreateBoxGroup(const char* title, std::span<const FieldBox> boxes);
  void EnablePasswords(bool enabled);
  // Validates the fields and fills the record; false after refusing a field.
  bool ReadFields(std::string* user, std::string* machine);
  bool SaveOnServer(const std::string& user, const std::string& machine);

  INote* m_Note;
  IQuilladmin* m_Admin;
  bool m_Adding;
  bool m_AddedOnServer = false;
  ClientConfig m_Config;
  CUserGroups m_Groups;
  UserDialogOutcome m_Outcome;
  QLineEdit* m_Name = nullptr;
  QLineEdit* m_Machine = nullptr;
  QCheckBox* m_AdminBox = nullptr;
  QLineEdit* m_Password = nullptr;
  QLineEdit* m_Retype = nullptr;
};

// Add mode (editing == nullptr) starts from the server's defaults; edit mode
// from the user's record, and shows string 143 without opening when the
// server does not give it. done is set when the user was added or updated.
UserDialogOutcome RunUserDialog(QWidget* parent, INote* note, IQuilladmin* admin, const UserEntry* editing);
