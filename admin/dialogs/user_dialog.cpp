/*
 * Builds the Add User and Edit User dialog around a ClientConfig record and writes that record
 * back to the server on OK. RunUserDialog picks the starting record. In edit mode it asks the
 * server for the user's record and gives up if that fails; in add mode it turns the server's
 * new-user defaults into a record. The check boxes are tied to flag offsets in m_Config through
 * FieldBox tables. accept runs ReadFields, then SaveOnServer, then applies the group changes
 * through CUserGroups, and fills the outcome only after the server took the user.
 */
#include "admin/dialogs/user_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "admin/admin_strings.h"
#include "admin/name_rule.h"
#include "shared/crypto/password_cipher.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/user_alerts.h"
#include "shared/records/note_server_records.h"

namespace {

// One less than the record's field size; this is the most text the edit box accepts.
constexpr int kMaxUserName = ClientMachine::kUserSize - 1;
constexpr int kMaxMachineName = ClientMachine::kMachineSize - 1;
constexpr int kMaxPassword = 20;
// The longest hexadecimal text the record's password field is read back with.
constexpr size_t kMaxStoredPassword = 45;

// Each entry ties a check box's object name and label to the offset of its flag in ClientConfig.
// CreateBoxGroup builds the boxes from this table and ReadFields stores them back through it, so
// an entry added here is both shown and saved.
constexpr FieldBox kPreferenceBoxes[] = {
    {"canChangePrefs", text::kCanChangePrefsBox, ClientConfig::kCanChangePrefs},
    {"alwaysOnTop", text::kAlwaysOnTopBox, ClientConfig::kAlwaysOnTop},
    {"topOnNew", text::kTopOnNewBox, ClientConfig::kOnTopWithNewMsg},
    {"beep", text::kBeepBox, ClientConfig::kBeepOnNewMsg},
    {"stealth", text::kStealthBox, ClientConfig::kStartInQuietMode},
};
// Kept apart from the preferences so that this box appears under its own group box.
constexpr FieldBox kGroupSettingBoxes[] = {
    {"viewAllGroups", text::kViewAllGroupsBox, ClientConfig::kViewAllGroups},
};

// Copies each new-user default flag of the server onto the matching ClientConfig flag. Every other
// field, the admin privilege and password among them, stays as a default-constructed ClientConfig
// has it.
ClientConfig NewUserDefaults(const GrpServerPrefs& prefs) {
  ClientConfig config;
  config.set_CanChangePrefs(prefs.bUDef_CanChangePrefs());
  config.set_AlwaysOnTop(prefs.bUDef_AlwaysOnTop());
  config.set_OnTopWithNewMsg(prefs.bUDef_OnTopNewNote());
  config.set_BeepOnNewMsg(prefs.bUDef_BeepOnNew());
  config.set_StartInQuietMode(prefs.bUDef_StartQuietMode());
  config.set_bViewAllGroups(prefs.bUDef_CanViewAllGroups());
  return config;
}

}  // namespace

// m_Adding depends on editing alone. In edit mode name and machine are read-only, so focus goes to
// the administrator box instead of the name.
CUserDialog::CUserDialog(INote* note, IQuilladmin* admin, const UserEntry* editing, const ClientConfig& config,
                         QWidget* parent)
    : QDialog(parent), m_Note(note), m_Admin(admin), m_Adding(editing == nullptr), m_Config(config) {
  setObjectName("user");
  setWindowTitle(m_Adding ? text::kAddUserTitle : text::kEditUserTitle);
  auto* groups = new QPushButton(text::kUserGroupsButton, this);
  groups->setObjectName("groups");
  // The group editor gets the name and machine as they read at the click. CUserGroups fetches its
  // lists only on the first successful Edit, so a later change of the name does not fetch them
  // again.
  connect(groups, &QPushButton::clicked, this,
          [this] { m_Groups.Edit(this, m_Note, TrimmedText(m_Name), TrimmedText(m_Machine)); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(CreateIdentityFields(editing));
  layout->addWidget(CreateBoxGroup(text::kUserPreferencesBox, kPreferenceBoxes));
  layout->addWidget(CreateBoxGroup(text::kGroupSettingsBox, kGroupSettingBoxes));
  layout->addWidget(groups);
  layout->addWidget(CreateOkCancel(this));
  (m_Adding ? static_cast<QWidget*>(m_Name) : m_AdminBox)->setFocus();
}

// In edit mode name and machine are filled and locked, because SaveOnServer passes them to
// SetClientPrefs to name the record. Both password boxes show the placeholder when the record
// holds a password, and they are enabled only while the administrator box is checked.
QLayout* CUserDialog::CreateIdentityFields(const UserEntry* editing) {
  m_Name = CreateEdit(this, "name", kMaxUserName);
  m_Machine = CreateEdit(this, "machine", kMaxMachineName);
  if (editing) {
    m_Name->setText(FromAnsi(editing->user()));
    m_Machine->setText(FromAnsi(editing->machine()));
    m_Name->setReadOnly(true);
    m_Machine->setReadOnly(true);
  }
  m_AdminBox = new QCheckBox(text::kAdminBox, this);
  m_AdminBox->setObjectName("admin");
  m_AdminBox->setChecked(m_Config.bAdminPriv() != 0);
  connect(m_AdminBox, &QCheckBox::toggled, this, &CUserDialog::EnablePasswords);
  m_Password = CreateEdit(this, "password", kMaxPassword);
  m_Retype = CreateEdit(this, "retype", kMaxPassword);
  for (QLineEdit* edit : {m_Password, m_Retype}) {
    edit->setEchoMode(QLineEdit::Password);
    // Stands for the stored password, which is never shown.
    if (!m_Config.szUserPassword().empty()) edit->setText(text::kPasswordPlaceholder);
  }
  // Sets the starting state; the toggled connection acts only on later changes.
  EnablePasswords(m_AdminBox->isChecked());

  auto* fields = new QFormLayout;
  fields->addRow(text::kUserNameLabel, m_Name);
  fields->addRow(text::kMachineLabel, m_Machine);
  fields->addRow(m_AdminBox);
  fields->addRow(text::kAdminPasswordLabel, m_Password);
  fields->addRow(text::kRetypePasswordLabel, m_Retype);
  return fields;
}

// Creates one box per table entry, each given m_Config's bytes and that flag's offset. ReadFields
// passes the same tables to StoreFieldBoxes, which keeps what is shown and what is saved in step.
QGroupBox* CUserDialog::CreateBoxGroup(const char* title, std::span<const FieldBox> boxes) {
  auto* group = new QGroupBox(title, this);
  auto* column = new QVBoxLayout(group);
  for (const FieldBox& f : boxes) column->addWidget(CreateFieldBox(group, f.id, f.label, m_Config.bytes(), f.offset));
  return group;
}

void CUserDialog::EnablePasswords(bool enabled) {
  m_Password->setEnabled(enabled);
  m_Retype->setEnabled(enabled);
}

// The user is stored before any group change, so membership only changes for a user the server now
// holds. A failed group update is reported but still closes the dialog, since the user itself was
// saved. An earlier refusal returns without closing, leaving the fields for another try.
void CUserDialog::accept() {
  std::string user, machine;
  if (!ReadFields(&user, &machine) || !SaveOnServer(user, machine)) return;
  if (!m_Groups.Apply(m_Note, user, machine))
    user_alerts::ShowMessage(this, text::kGroupMembersUpdateFailed, user_alerts::Severity::kError);
  // This is the only place the outcome is set; a cancelled dialog returns the default outcome,
  // with done false.
  m_Outcome = {true, m_AdminBox->isChecked(), user, machine};
  QDialog::accept();
}

// The checks run in order and each stops at its field: name and machine must be non-empty, then
// both must pass IsValidName, then an administrator needs a password. For example, user "a/b" is
// refused with kInvalidName and focus goes to the name.
bool CUserDialog::ReadFields(std::string* user, std::string* machine) {
  *user = TrimmedText(m_Name);
  *machine = TrimmedText(m_Machine);
  bool admin = m_AdminBox->isChecked();
  std::string password = TrimmedText(m_Password);
  if (user->empty()) return Refuse(m_Name, text::kUserNameRequired);
  if (machine->empty()) return Refuse(m_Machine, text::kMachineNameRequired);
  if (!IsValidName(*user)) return Refuse(m_Name, text::kInvalidName);
  if (!IsValidName(*machine)) return Refuse(m_Machine, text::kInvalidName);
  // For a non-administrator the password box is neither checked nor used, and the stored password
  // is kept as it is.
  if (admin && password.empty()) return Refuse(m_Password, text::kPasswordRequired);

  // An untouched placeholder keeps the stored password as it is.
  std::string stored = m_Config.szUserPassword();
  // QLineEdit's setText clears the modified flag, so the placeholder set in CreateIdentityFields
  // does not count as an edit. Typing in either box alone is enough to require both boxes to
  // match.
  if (admin && (m_Password->isModified() || m_Retype->isModified())) {
    if (password != TrimmedText(m_Retype)) return Refuse(m_Retype, text::kPasswordMismatch);
    stored = EncryptPassword(password);
    // An empty result is refused like an overlong one, as in the login dialog.
    if (stored.empty() || stored.size() > kMaxStoredPassword) return Refuse(m_Password, text::kPasswordTooLong);
  }
  // m_Config is changed only after every check has passed, so a refused OK leaves the record as it
  // was.
  StoreFieldBoxes(this, kPreferenceBoxes, m_Config.bytes());
  StoreFieldBoxes(this, kGroupSettingBoxes, m_Config.bytes());
  m_Config.set_bAdminPriv(admin ? 1 : 0);
  m_Config.set_szUserPassword(stored);
  return true;
}

// In add mode the user is first created with the record's encrypted password, and then the whole
// record is sent; in edit mode only the second call runs. Success depends on the HRESULT alone;
// code is not examined.
bool CUserDialog::SaveOnServer(const std::string& user, const std::string& machine) {
  CBstr user_name(FromAnsi(user)), machine_name(FromAnsi(machine));
  uint32_t code = 0;
  if (m_Adding && !m_AddedOnServer) {
    CBstr password(FromAnsi(m_Config.szUserPassword()));
    if (platform::FAILED(m_Admin->AddNoteClient(machine_name.get(), user_name.get(), password.get(), 0, &code))) {
      user_alerts::ShowMessage(this, text::kAddUserFailed, user_alerts::Severity::kError);
      return false;
    }
    // The user exists now: a second OK after a refused update must not add
    // it again, nor under another name.
    m_AddedOnServer = true;
    m_Name->setReadOnly(true);
    m_Machine->setReadOnly(true);
  }
  // The byte array carries the admin flag and password that ReadFields just set.
  CByteArray block(m_Config.bytes());
  if (platform::FAILED(m_Admin->SetClientPrefs(user_name.get(), machine_name.get(), block.get(), &code))) {
    user_alerts::ShowMessage(this, text::kUpdateUserFailed, user_alerts::Severity::kError);
    return false;
  }
  return true;
}

// Returns the default outcome, with done false, without opening the dialog when the edit-mode
// record cannot be fetched.
UserDialogOutcome RunUserDialog(QWidget* parent, INote* note, IQuilladmin* admin, const UserEntry* editing) {
  ClientConfig config;
  if (editing) {
    // The engine fills the caller's array in place.
    CByteArray current(std::vector<uint8_t>(ClientConfig::kSize, 0));
    uint32_t code = 0;
    // Without the user's record, OK would overwrite it with blanks.
    if (platform::FAILED(admin->GetClientPrefs(CBstr(FromAnsi(editing->user())).get(),
                                               CBstr(FromAnsi(editing->machine())).get(), current.get(), &code))) {
      user_alerts::ShowMessage(parent, text::kUsersLoadFailed, user_alerts::Severity::kError);
      return {};
    }
    // Takes the bytes the engine wrote into the zeroed ClientConfig::kSize array.
    config.Assign(current.bytes());
  } else {
    CByteArray defaults(std::vector<uint8_t>(GrpServerPrefs::kSize, 0));
    GrpServerPrefs prefs;
    // A failure here is not reported; the new user's flags then come from a default-constructed
    // GrpServerPrefs.
    if (platform::SUCCEEDED(admin->GetGrpServerPrefs(defaults.get()))) prefs.Assign(defaults.bytes());
    config = NewUserDefaults(prefs);
  }
  CUserDialog dialog(note, admin, editing, config, parent);
  // The result of exec is not used, because outcome().done already tells whether the server took
  // the user.
  dialog.exec();
  return dialog.outcome();
}
