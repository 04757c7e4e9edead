/*
 * Implements Note Text. The constructor builds the text box, a read-only To line and the Note
 * Addresses button, then starts the fetch of groups and users. The fetch's continuation fills the
 * caller's available list and enables the button. Post Note goes through accept, which either
 * emits postRequested so the caller can post while the dialog stays open, or simply closes.
 * SetPosting locks the controls while a post runs, and reject is ignored meanwhile. EditAddresses
 * runs Note Address on the caller's lists and restores copies when it is cancelled.
 */
#include "desktop/post/note_text_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/post/limited_text_edit.h"
#include "desktop/post/note_address_dialog.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/engine_lists.h"
#include "shared/gui/help_file.h"
#include "platform/com/com_ptr.h"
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
  // The prompt's format takes the same limit the text box enforces, so the two cannot disagree.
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
  addresses->setEnabled(false);  // until the lists to choose from are here
  m_Addresses = addresses;
  connect(addresses, &QPushButton::clicked, this, &CNoteTextDialog::EditAddresses);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  m_Buttons = buttons;
  buttons->button(QDialogButtonBox::Ok)->setText(text::kPostNoteButton);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  buttons->button(QDialogButtonBox::Help)->setObjectName("1040");
  // OK goes to this class's accept rather than QDialog's, so the empty-note check and
  // postRequested run first.
  connect(buttons, &QDialogButtonBox::accepted, this, &CNoteTextDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelp(text::kHelpFile, text::kHelpNoteText); });

  prompt->setBuddy(m_Text);
  auto* to_label = new QLabel(text::kToLabel);
  to_label->setBuddy(m_To);
  auto* to = new QHBoxLayout;
  to->addWidget(to_label);
  to->addWidget(m_To, 1);
  to->addWidget(addresses);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(m_Text);
  layout->addLayout(to);
  layout->addWidget(buttons);
}

void CNoteTextDialog::FetchAddresses(bool read_block) {
  // Both fetches run one after the other in a single engine call. read_block chooses between all
  // groups and the user's own.
  engine_calls::Run(this, [this, note = platform::ComPtr<INote>(m_Note), read_block]() -> engine_calls::Continuation {
    std::vector<std::string> groups;
    std::vector<UserEntry> users;
    bool have_groups = FetchGroups(note.Get(), read_block, &groups);
    bool have_users = FetchActiveUsers(note.Get(), &users);
    return [this, have_groups, have_users, groups = std::move(groups), users = std::move(users)] {
      // Groups are added before users. Within each kind, entries keep the order the engine
      // returned them in.
      for (const std::string& group : groups) m_Available->Add(GroupAddress(group));
      for (const UserEntry& user : users) m_Available->Add(UserAddress(user.user(), user.machine()));
      // m_Fetched is set even when a fetch failed, so Note Addresses opens on whatever did arrive.
      m_Fetched = true;
      m_Addresses->setEnabled(true);
      // One box for one failure: without the groups the server did not
      // answer, and the users' list says nothing more.
      if (!have_groups)
        user_alerts::ShowMessage(this, text::kNoGroupList, user_alerts::Severity::kWarning);
      else if (!have_users || users.empty())
        user_alerts::ShowMessage(this, text::kNoUserList, user_alerts::Severity::kWarning);
    };
  });
}

void CNoteTextDialog::SetPosting(bool posting) {
  m_Posting = posting;
  m_Text->setReadOnly(posting);
  // The button comes back only if the lists have arrived, so ending a post before the fetch
  // returns does not enable it early.
  m_Addresses->setEnabled(!posting && m_Fetched);
  m_Buttons->setEnabled(!posting);
}

QString CNoteTextDialog::NoteText() const {
  QString note = m_Text->toPlainText();
  while (!note.isEmpty() && note.back().isSpace()) note.chop(1);
  return note;
}

void CNoteTextDialog::accept() {
  if (!NoteText().isEmpty()) {
    // Whether anything listens to postRequested decides the path. A dialog shown on its own, with
    // no listener, just closes.
    if (isSignalConnected(QMetaMethod::fromSignal(&CNoteTextDialog::postRequested))) return emit postRequested();
    return QDialog::accept();
  }
  // A blank note keeps the dialog open. After the message, focus returns to the text and the
  // dialog beeps.
  user_alerts::ShowMessage(this, text::kEmptyNote, user_alerts::Severity::kWarning);
  m_Text->setFocus();
  user_alerts::Beep();
}

void CNoteTextDialog::reject() {
  // While a post runs, Escape does nothing as well. The post's continuation either closes the
  // dialog or clears m_Posting first.
  if (!m_Posting) QDialog::reject();
}

void CNoteTextDialog::EditAddresses() {
  // Copies are taken first because Note Address edits both lists in place as rows move.
  CAddressList chosen = *m_Chosen, available = *m_Available;
  if (CNoteAddressDialog(m_Note, m_Chosen, m_Available, this).exec() != QDialog::Accepted) {
    *m_Chosen = chosen;
    *m_Available = available;
    return;
  }
  // The To line is rewritten only on OK, so after a Cancel it keeps its earlier text.
  ShowChosen();
}

void CNoteTextDialog::ShowChosen() {
  QStringList names;
  for (uint16_t kind : {kAddressGroup, kAddressUser}) {
    for (const AddressEntry& entry : m_Chosen->Entries(kind)) names << FromAnsi(DisplayForm(entry));
  }
  // Names are joined with "; ", groups first, as in "Staff; user/machine". An empty choice shows
  // kToEverybody.
  m_To->setText(names.isEmpty() ? QString(text::kToEverybody) : names.join("; "));
}
