/*
 * Builds the read-only Note Detail dialog for one record: the sender and time in a form above the
 * note's full text, and a single OK button. The time line comes from TimeText, which renders the
 * record's stored time in local time.
 */
#include "desktop/note_detail_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/gui/ansi_text.h"
#include "shared/gui/clock_text.h"

CNoteDetailDialog::CNoteDetailDialog(const NoteRecord& note, QWidget* parent) : QDialog(parent) {
  setObjectName("136");
  setWindowTitle("Note Detail");
  // The text is converted from its ANSI form and made read-only, so the dialog only shows the note
  // and never changes the record.
  auto* text = new QPlainTextEdit(FromAnsi(note.text()));
  text->setObjectName("1016");
  text->setReadOnly(true);
  text->setAccessibleName("Note text");
  auto* sender = new QLabel(FromAnsi(note.user()));
  sender->setObjectName("1017");
  // A record with time 0 gets a fixed placeholder rather than the local rendering of time zero.
  auto* time = new QLabel(note.time() == 0 ? QString("00:00") : TimeText(note.time()));
  time->setObjectName("1019");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  // OK is the only button, and its accepted signal simply closes the dialog through accept.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* fields = new QFormLayout;
  fields->addRow("From:", sender);
  fields->addRow("Time:", time);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(text);
  layout->addWidget(buttons);
  resize(420, 260);
}

QString CNoteDetailDialog::TimeText(uint32_t time) {
  const platform::LocalTime t = platform::ToLocalTime(time);
  return QString::asprintf("%d:%02d %s %d/%d/%d", Hour12(t), t.minute, AmPm(t), t.month, t.day, t.year);
}
