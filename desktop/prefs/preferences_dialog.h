// "Preferences" (resource 131): the four behaviour switches and the network
// connection (multicast group and server name). Switches are stored as soon
// as OK is pressed; the network part only when it is valid, and it takes
// effect at the next start.
#pragma once

#include <QDialog>
#include <utility>
#include <vector>

#include "shared/com/note_interface.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;

class CPreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CPreferencesDialog(QWidget* parent = nullptr);

  // OK: stores what is valid; stays open on a missing or bad entry.
  void accept() override;

 private:
  QGroupBox* CreateNetworkGroupBox();
  void StoreSwitches();
  void RefuseWithBeep(QLineEdit* edit, const char* message);

  std::vector<std::pair<QCheckBox*, const char*>> m_Switches;  // box, its value's name
  QCheckBox* m_Autostart = nullptr;
  QLineEdit* m_Multicast = nullptr;
  QLineEdit* m_Server = nullptr;
};

// The View command: runs the dialog and, after OK, sends the stored switches
// to the server (when there is an engine). True when the dialog closed with
// OK, so that the caller re-applies always-on-top.
bool RunPreferencesCommand(QWidget* parent, INote* note);
