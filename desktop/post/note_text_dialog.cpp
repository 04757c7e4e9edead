#include "desktop/post/note_text_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "desktop/desktop_strings.h"
#include "desktop/post/limited_text_edit.h"
#include "desktop/post/note_address_dialog.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/engine_lists.h"
#include "shared/gui/help_file.h"
#include "shared/gui/user_alerts.h"

CNoteTextDialog::CNoteTextDialog(INote* note, bool read_block, CAddressList* chosen, CAddressList* available,
                                 QWidget* parent)
    : QDialog(parent), m_Note(note), m_Chosen(chosen), m_Available(available) {
  setWindowTitle(text::kNoteTextTitle);
  CreateControls();
  FetchAddresses(read_block);
  m_To->setText(text::kToEveryone);
  m_Text->setFocus();
}

void CNoteTextDialog::CreateControls() {
  auto* prompt = new QLabel(QString::asprintf(text::kNoteTextLabel, kMaxNoteChars));
  prompt->setObjectName("1036");
  m_Text = new CLimitedTextEdit(kMaxNoteChars);
  m_Text->setObjectName("1015");
  m_To = new QLineEdit;
  m_To->setObjectName("1044");
  m_To->setReadOnly(true);
  auto* addresses = new QPushButton(text::kNoteAddressesButton);
  addresses->setObjectName("1042");
  addresses->setAutoDefault(false);
  connect(addresses, &QPushButton::clicked, this, &CNoteTextDialog::EditAddresses);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  buttons->button(QDialogButtonBox::Ok)->setText(text::kPostNoteButton);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  buttons->button(QDialogButtonBox::Help)->setObjectName("1040");
  connect(buttons, &QDialogButtonBox::accepted, this, &CNoteTextDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelp(text::kHelpFile, text::kHelpNoteText); });

  auto* to = new QHBoxLayout;
  to->addWidget(new QLabel(text::kToLabel));
  to->addWidget(m_To, 1);
  to->addWidget(addresses);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(m_Text);
  layout->addLayout(to);
  layout->addWidget(buttons);
}

void CNoteTextDialog::FetchAddresses(bool read_block) {
  std::vector<std::string> groups;
  if (FetchGroups(m_Note, read_block, &groups)) {
    for (const std::string& group : groups) m_Available->Add(GroupAddress(group));
  } else {
    user_alerts::ShowMessage(this, text::kNoGroupList);
  }
  std::vector<UserEntry> users;
  bool fetched = FetchActiveUsers(m_Note, &users);
  for (const UserEntry& user : users) m_Available->Add(UserAddress(user.user(), user.machine()));
  if (!fetched || users.empty()) user_alerts::ShowMessage(this, text::kNoUserList);
}

QString CNoteTextDialog::NoteText() const {
  QString note = m_Text->toPlainText();
  while (!note.isEmpty() && note.back().isSpace()) note.chop(1);
  return note;
}

void CNoteTextDialog::accept() {
  if (!NoteText().isEmpty()) return QDialog::accept();
  user_alerts::ShowMessage(this, text::kEmptyNote);
  m_Text->setFocus();
  user_alerts::Beep();
}

void CNoteTextDialog::EditAddresses() {
  CAddressList chosen = *m_Chosen, available = *m_Available;
  if (CNoteAddressDialog(m_Note, m_Chosen, m_Available, this).exec() != QDialog::Accepted) {
    *m_Chosen = chosen;
    *m_Available = available;
    return;
  }
  ShowChosen();
}

void CNoteTextDialog::ShowChosen() {
  QStringList names;
  for (uint16_t kind : {kAddressGroup, kAddressUser}) {
    for (const AddressEntry& entry : m_Chosen->Entries(kind)) names << FromAnsi(DisplayForm(entry));
  }
  m_To->setText(names.isEmpty() ? QString(text::kToEverybody) : names.join("; "));
}
