// "Quillet Tool - Desktop Client": the client machine's ports, network
// interface and engine log, as Quillcore reads them from the machine's Client
// key at its next start. The server-side ports are shown, not edited: the
// engine takes them from the server at login.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;

class CQuilltoolDialog : public QDialog {
  Q_OBJECT

 public:
  // Reads the values at once.
  explicit CQuilltoolDialog(QWidget* parent = nullptr);

  // OK: stores every value and closes, or refuses the first field at fault
  // and stays open with nothing stored.
  void accept() override;

 private:
  QGroupBox* CreatePortsBox();
  QGroupBox* CreateInterfaceBox();
  QGroupBox* CreateLoggingBox();
  QGroupBox* CreateHopsBox();
  void AddAboutItem();
  void ReadValues();
  void BrowseLogFile();

  QLineEdit* m_Ports[4] = {};
  QLineEdit* m_Interface = nullptr;
  QCheckBox* m_Verbose = nullptr;
  QLineEdit* m_LogFile = nullptr;
};
