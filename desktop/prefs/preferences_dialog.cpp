/*
 * The Preferences dialog builds one checkbox per kSwitchBoxes entry, a start-at-login box, and
 * multicast and server edits filled from the stored server record or from defaults. accept saves
 * the switches, checks only the edits the user changed, writes the server record and warns that a
 * restart is needed, updates autostart if its box changed, and then closes. RunPreferencesCommand
 * runs the dialog and, if it is accepted and an engine is given, sends the stored switches to the
 * server through engine_calls::Run.
 */
#include "desktop/prefs/preferences_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "desktop/autostart.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/prefs/dialog_buttons.h"
#include "platform/com/com_ptr.h"
#include "shared/config/client_settings.h"
#include "shared/config/dotted_address.h"
#include "shared/config/multicast_address.h"
#include "shared/config/network_defaults.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

namespace {

constexpr int kServerNameMaxLength = 100;

// Pairs a checkbox's object name and label with the settings value it stores.
struct SwitchBox {
  const char* id;
  const char* label;
  const char* value;
};
// Each entry is shown and saved by the dialog, but RunPreferencesCommand sends its own fixed set
// of values.
constexpr SwitchBox kSwitchBoxes[] = {
    {"1000", text::kBeepOnNewMessage, desktop_value::kBeepOnNewMsg},
    {"1001", text::kAlwaysOnTop, desktop_value::kAlwaysOnTop},
    {"1002", text::kGoToTopOnNewMessage, desktop_value::kGotoTopOnNewMsg},
    {"1011", text::kStartupInStealth, desktop_value::kSealthMode},
    {"1012", text::kNotifyOnNewMessage, desktop_value::kNotifyOnNewMsg},
};

// The engine takes the switches as 1 or 0.
int32_t StoredSwitch(const char* name) { return CDesktopSettings::Switch(name) ? 1 : 0; }

}  // namespace

CPreferencesDialog::CPreferencesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("131");
  setWindowTitle(text::kPreferencesTitle);
  auto* layout = new QVBoxLayout(this);
  for (const SwitchBox& s : kSwitchBoxes) {
    auto* box = new QCheckBox(s.label, this);
    box->setObjectName(s.id);
    box->setChecked(CDesktopSettings::Switch(s.value));
    layout->addWidget(box);
    // StoreSwitches walks these pairs to write every box back.
    m_Switches.emplace_back(box, s.value);
  }
  m_Autostart = new QCheckBox(text::kStartAtLogin, this);
  m_Autostart->setObjectName("1013");
  m_Autostart->setChecked(autostart::Enabled());
  layout->addWidget(m_Autostart);
  layout->addWidget(CreateNetworkGroupBox());
  layout->addLayout(CreateDialogButtons(this, text::kHelpPreferences));
}

QGroupBox* CPreferencesDialog::CreateNetworkGroupBox() {
  auto* group = new QGroupBox(text::kNetworkConnection, this);
  m_Multicast = CreateEdit(group, "1025", kDottedAddressLength);
  m_Server = CreateEdit(group, "1026", kServerNameMaxLength);

  SrvInfo info;  // all zero when none is stored
  CClientSettings::ReadServerInfo(&info);
  std::string multicast = info.szMCastAddr();
  // An empty stored field falls back to the default, which is written only if the user edits it.
  m_Multicast->setText(FromAnsi(multicast.empty() ? kDefaultMCastAddr : multicast));
  std::string server = info.szSrvMachName();
  m_Server->setText(FromAnsi(server.empty() ? CClientSettings::ServerName() : server));

  auto* server_label = new QLabel(text::kQuilletServerLabel, group);
  server_label->setObjectName("1027");
  server_label->setBuddy(m_Server);
  auto* multicast_label = new QLabel(text::kMulticastAddressLabel, group);
  multicast_label->setBuddy(m_Multicast);
  auto* grid = new QGridLayout(group);
  grid->addWidget(multicast_label, 0, 0);
  grid->addWidget(m_Multicast, 0, 1);
  grid->addWidget(new QLabel(text::kMulticastHint, group), 1, 1);
  grid->addWidget(server_label, 2, 0);
  grid->addWidget(m_Server, 2, 1);
  return group;
}

void CPreferencesDialog::accept() {
  // Switches are saved first, so they stay saved even when a field below is refused and the dialog
  // stays open.
  StoreSwitches();
  SrvInfo info;
  // Re-read so that fields the user left alone are written back as stored.
  CClientSettings::ReadServerInfo(&info);
  bool multicast_changed = false;
  if (m_Multicast->isModified()) {
    // Returning before QDialog::accept keeps the dialog open on the refused field.
    if (m_Multicast->text().isEmpty()) return RefuseWithBeep(m_Multicast, text::kMissingMulticast);
    std::string address = ToAnsi(m_Multicast->text().trimmed());
    if (!IsValidMulticastAddress(address)) return RefuseWithBeep(m_Multicast, text::kInvalidMulticast);
    info.set_szMCastAddr(address);
    multicast_changed = true;
  }
  bool server_changed = m_Server->isModified();
  if (server_changed) {
    std::string name = ToAnsi(m_Server->text().trimmed());
    if (name.empty()) return RefuseWithBeep(m_Server, text::kMissingServerName);
    // The record keeps what its field holds; quillServer_Name the whole name.
    info.set_szSrvMachName(name);
    // The full name goes to the separate setting as well as to the record field.
    CClientSettings::SetServerName(name);
    // Cleared so that the engine resolves the new name.
    info.set_szSrvIPAddr("");
  }
  // Changing either field causes one write and a single restart warning.
  if (multicast_changed || server_changed) {
    CClientSettings::WriteServerInfo(info);
    user_alerts::ShowMessage(this, text::kRestartForNetwork, user_alerts::Severity::kWarning);
  }
  QString error;
  // Autostart is touched only when the box differs from the current state, and a failure does not
  // keep the dialog open.
  if (m_Autostart->isChecked() != autostart::Enabled() && !autostart::SetEnabled(m_Autostart->isChecked(), &error))
    user_alerts::ShowMessage(this, error, user_alerts::Severity::kError);
  QDialog::accept();
}

void CPreferencesDialog::StoreSwitches() {
  for (const auto& [box, value] : m_Switches) CDesktopSettings::SetSwitch(value, box->isChecked());
}

void CPreferencesDialog::RefuseWithBeep(QLineEdit* edit, const char* message) {
  Refuse(edit, message);
  user_alerts::Beep();
}

bool RunPreferencesCommand(QWidget* parent, INote* note) {
  CPreferencesDialog dialog(parent);
  // Cancel leaves every setting as it was and sends nothing.
  if (dialog.exec() != QDialog::Accepted) return false;
  // The server keeps its own copy; a failure shows in what the next login
  // hands back. The call goes out off the window's thread.
  if (!note) return true;
  // The values are read now, from the settings just stored, so the worker does not read the
  // settings itself; kCanChangePrefs is not on the dialog and goes out as stored.
  engine_calls::Run(parent, [note = platform::ComPtr<INote>(note), beep = StoredSwitch(desktop_value::kBeepOnNewMsg),
                             on_top = StoredSwitch(desktop_value::kAlwaysOnTop),
                             quiet = StoredSwitch(desktop_value::kSealthMode),
                             top_new = StoredSwitch(desktop_value::kGotoTopOnNewMsg),
                             change = StoredSwitch(desktop_value::kCanChangePrefs)]() -> engine_calls::Continuation {
    uint32_t code = 0;
    // The result and code are ignored, and the empty continuation does nothing further.
    note->SetMyPrefSettings(beep, on_top, quiet, top_new, change, &code);
    return {};
  });
  return true;
}
