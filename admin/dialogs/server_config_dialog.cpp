/*
 * Edits the server's group preferences record held as GrpServerPrefs. RunServerConfigDialog
 * fetches the raw bytes, and the dialog edits its own copy: the multicast address, the
 * archived-note limit, and one check box per kFieldBoxes entry, each tied to a byte offset in the
 * record. accept calls ReadFields, which validates both text fields before writing anything, so a
 * refused OK leaves the copy untouched. After OK the edited bytes go back through
 * SetGrpServerPrefs.
 */
#include "admin/dialogs/server_config_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <vector>

#include "admin/admin_strings.h"
#include "shared/system_limits.h"
#include "shared/config/multicast_address.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

namespace {

// Help topic passed to OpenHelp with the help file.
constexpr int kHelpServerConfig = 4096;
// Four characters allow at most 9999 before ReadFields checks the value against kMaxArchivedNotes.
constexpr int kMaxNotesLength = 4;

// Each entry gives the check box's object name, label and offset in the record; the same table
// builds the boxes and stores them back, so the two always agree.
constexpr FieldBox kFieldBoxes[] = {
    {"autoAdd", text::kAutoAddBox, GrpServerPrefs::kAutoAdd},
    {"canChangePrefs", text::kDefaultCanChangePrefsBox, GrpServerPrefs::kCanChangePrefs},
    {"beep", text::kDefaultBeepBox, GrpServerPrefs::kBeepOnNew},
    {"stealth", text::kDefaultStealthBox, GrpServerPrefs::kStartQuietMode},
    {"topOnNew", text::kDefaultTopOnNewBox, GrpServerPrefs::kOnTopNewNote},
    {"alwaysOnTop", text::kAlwaysOnTopBox, GrpServerPrefs::kAlwaysOnTop},
    {"viewAllGroups", text::kDefaultViewAllGroupsBox, GrpServerPrefs::kCanViewAllGroups},
};

}  // namespace

CServerConfigDialog::CServerConfigDialog(const GrpServerPrefs& prefs, QWidget* parent)
    : QDialog(parent), m_Prefs(prefs) {
  setObjectName("serverConfig");
  setWindowTitle(text::kServerConfigTitle);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(CreateServerFields());
  for (const FieldBox& f : kFieldBoxes)
    layout->addWidget(CreateFieldBox(this, f.id, f.label, m_Prefs.bytes(), f.offset));
  layout->addWidget(CreateButtons());
}

QLayout* CServerConfigDialog::CreateServerFields() {
  // Input is limited to one less than the record field's size.
  m_Multicast = CreateEdit(this, "multicast", GrpServerPrefs::kMCastAddrSize - 1);
  m_Multicast->setText(FromAnsi(m_Prefs.szMCastAddr()));
  m_MaxNotes = CreateEdit(this, "maxNotes", kMaxNotesLength);
  // Digits only, but an empty text is accepted and later reads as 0.
  m_MaxNotes->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_MaxNotes));
  m_MaxNotes->setText(QString::number(m_Prefs.dwMaxNoteArch()));
  auto* fields = new QFormLayout;
  fields->addRow(text::kMulticastAddressLabel, m_Multicast);
  fields->addRow(text::kMaxNotesLabel, m_MaxNotes);
  return fields;
}

QDialogButtonBox* CServerConfigDialog::CreateButtons() {
  QDialogButtonBox* buttons = CreateOkCancel(this);
  // The Help button gets object name "9" and opens the help topic without closing the dialog.
  buttons->addButton(QDialogButtonBox::Help)->setObjectName("9");
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelp(text::kHelpFile, kHelpServerConfig); });
  return buttons;
}

// Overriding accept keeps the dialog open whenever ReadFields refuses a field.
void CServerConfigDialog::accept() {
  if (ReadFields()) QDialog::accept();
}

bool CServerConfigDialog::ReadFields() {
  // toUInt yields 0 for empty or unparsable text, so a blank field means a limit of 0.
  uint32_t max_notes = m_MaxNotes->text().trimmed().toUInt();
  if (max_notes > kMaxArchivedNotes)
    return Refuse(m_MaxNotes, QString::asprintf(text::kMaxArchived, static_cast<int>(kMaxArchivedNotes)));
  std::string multicast = TrimmedText(m_Multicast);
  if (!IsValidMulticastAddress(multicast)) return Refuse(m_Multicast, text::kInvalidMulticast);

  // Only reached after both checks pass, so prefs are never partly updated.
  m_Prefs.set_dwMaxNoteArch(max_notes);
  m_Prefs.set_szMCastAddr(multicast);
  StoreFieldBoxes(this, kFieldBoxes, m_Prefs.bytes());
  return true;
}

void RunServerConfigDialog(QWidget* parent, IQuilladmin* admin) {
  // The engine fills the caller's array in place.
  CByteArray current(std::vector<uint8_t>(GrpServerPrefs::kSize, 0));
  // Without the server's values, OK would overwrite them with blanks.
  if (platform::FAILED(admin->GetGrpServerPrefs(current.get()))) return user_alerts::Beep();
  GrpServerPrefs prefs;
  // The fetched bytes seed the prefs, so fields the dialog does not show keep their server values.
  prefs.Assign(current.bytes());
  CServerConfigDialog dialog(prefs, parent);
  if (dialog.exec() != QDialog::Accepted) return;
  // dialog.prefs() holds the edited copy, which is wrapped in a fresh array for SetGrpServerPrefs.
  CByteArray edited(dialog.prefs().bytes());
  admin->SetGrpServerPrefs(edited.get());
}
