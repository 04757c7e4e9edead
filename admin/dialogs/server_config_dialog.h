// "Quillet Server Configuration" (Server ▸ Preferences): the multicast group,
// automatic adding of users, the archive's size and the preferences new users
// start with.
#pragma once

#include <QDialog>

#include "shared/com/quilladmin_interface.h"
#include "shared/records/note_server_records.h"

class QDialogButtonBox;
class QLineEdit;

class CServerConfigDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CServerConfigDialog(const GrpServerPrefs& prefs, QWidget* parent = nullptr);

  // OK: stays open, with the field at fault focused, unless both the archive
  // maximum and the multicast address are valid.
  void accept() override;

  // The record as edited; meaningful once the dialog is accepted.
  const GrpServerPrefs& prefs() const { return m_Prefs; }

 private:
  QLayout* CreateServerFields();
  QDialogButtonBox* CreateButtons();
  // Validates the fields and fills the record; false after refusing a field.
  bool ReadFields();

  GrpServerPrefs m_Prefs;
  QLineEdit* m_Multicast = nullptr;
  QLineEdit* m_MaxNotes = nullptr;
};

// Fetches the server's preferences, runs the dialog and stores them on OK.
void RunServerConfigDialog(QWidget* parent, IQuilladmin* admin);
