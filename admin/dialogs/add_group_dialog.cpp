/*
 * Asks for one new group name, keeping the dialog open on an empty or rule-breaking name, and then
 * asks the server to add it. When the server says the name exists, the administrator may enter
 * another in a new dialog; a full table or a failed call ends with a message.
 */
#include "admin/dialogs/add_group_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "admin/admin_strings.h"
#include "admin/name_rule.h"
#include "shared/com/note_server_interface.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/user_alerts.h"
#include "shared/system_limits.h"

namespace {

// The edit's maximum length; a typed 60-character name is cut to 50.
constexpr int kMaxGroupName = TeamquillName::kNameSize - 1;

}  // namespace

CAddGroupDialog::CAddGroupDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("addGroup");
  setWindowTitle(text::kAddGroupTitle);
  m_Edit = CreateEdit(this, "name", kMaxGroupName);
  auto* fields = new QFormLayout;
  fields->addRow(text::kNewGroupLabel, m_Edit);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(CreateOkCancel(this));
  m_Edit->setFocus();
}

void CAddGroupDialog::accept() {
  // Trimmed first, so a name of blanks counts as empty.
  std::string name = TrimmedText(m_Edit);
  if (name.empty()) {
    // Refuse shows the message and keeps the dialog open with focus on the name field.
    Refuse(m_Edit, text::kNoGroupName);
  } else if (!IsValidName(name)) {
    Refuse(m_Edit, text::kInvalidName);
  } else {
    m_Name = name;
    QDialog::accept();
  }
}

bool RunAddGroupDialog(QWidget* parent, IQuilladmin* admin, std::string* added) {
  for (;;) {
    // A new dialog on each pass, so a retry starts with an empty field.
    CAddGroupDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    uint32_t code = 0;
    // code stays 0 unless the server sets it.
    platform::HRESULT hr = admin->AddGroup(CBstr(FromAnsi(dialog.name())).get(), &code);
    // The server fails the call for an existing group or a full table too:
    // the code says which.
    if (code == kNsGroupExists) {
      // Yes opens a new dialog for another name; no ends without adding.
      if (user_alerts::AskYesNo(parent, text::kGroupExists)) continue;
      return false;
    }
    if (code == kNsGroupListFull) {
      // The limit in the message is formatted from kMaxGroups.
      user_alerts::ShowMessage(parent, QString::asprintf(text::kGroupsFull, static_cast<int>(kMaxGroups)), user_alerts::Severity::kError);
      return false;
    }
    if (platform::FAILED(hr)) {
      user_alerts::ShowMessage(parent, text::kAddGroupFailed, user_alerts::Severity::kError);
      return false;
    }
    *added = dialog.name();
    return true;
  }
}
