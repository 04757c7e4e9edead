// "Quillet Administrator Login": the administrator's password and the
// server's name, which is kept as the machine's quillServer_Name.
#pragma once

#include <QDialog>
#include <QLineEdit>

class CLoginDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CLoginDialog(QWidget* parent = nullptr);
  QString Password() const { return m_Password->text().trimmed(); }
  void accept() override;

 private:
  QLineEdit* m_Password;
  QLineEdit* m_Server;
};
