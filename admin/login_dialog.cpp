/*
 * Asks for the administrator's password and the server's name. OK is refused for an empty password
 * or one that EncryptPassword returns empty for. Only an accepted OK stores the trimmed server
 * name, and the caller reads the password through Password().
 */
#include "admin/login_dialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QPushButton>

#include "admin/admin_strings.h"
#include "shared/config/client_settings.h"
#include "shared/crypto/password_cipher.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/user_alerts.h"

CLoginDialog::CLoginDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(text::kLoginTitle);
  m_Password = new QLineEdit;
  m_Password->setObjectName("password");
  m_Password->setEchoMode(QLineEdit::Password);
  m_Password->setMaxLength(20);
  m_Server = new QLineEdit(FromAnsi(CClientSettings::ServerName()));
  m_Server->setObjectName("server");
  m_Server->setMaxLength(50);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QFormLayout(this);
  layout->addRow(text::kPasswordLabel, m_Password);
  layout->addRow(text::kServerNameLabel, m_Server);
  layout->addRow(buttons);
  // Window managers cut a title wider than the window; theirs is often bold.
  QFont title_font = font();
  title_font.setBold(true);
  // For example, a bold title 200 pixels wide gives a minimum width of 200*5/4+120 = 370 pixels.
  setMinimumWidth(QFontMetrics(title_font).horizontalAdvance(text::kLoginTitle) * 5 / 4 + 120);
}

void CLoginDialog::accept() {
  QString password = Password();
  if (password.isEmpty()) {
    user_alerts::ShowMessage(this, text::kPasswordRequired, user_alerts::Severity::kWarning);
    m_Password->setFocus();
    return;
  }
  // The cipher's field holds the encrypted form of at most 15 characters.
  if (EncryptPassword(ToAnsi(password)).empty()) {
    user_alerts::ShowMessage(this, text::kPasswordTooLong, user_alerts::Severity::kWarning);
    m_Password->setFocus();
    return;
  }
  // This runs only after both checks pass, so a refused OK leaves the stored server name
  // unchanged.
  CClientSettings::SetServerName(ToAnsi(m_Server->text().trimmed()));
  QDialog::accept();
}
