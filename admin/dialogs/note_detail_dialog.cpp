/*
 * Turns the four raw blocks of an archived note into four strings and shows them read-only.
 * RunNoteDetailDialog fetches the blocks from the server, and ReadArchivedNoteDetail decodes them
 * independently of Qt widgets. The dialog then only lays out the sender, sent time, recipients and
 * text with a single OK button.
 */
#include "admin/dialogs/note_detail_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "admin/admin_strings.h"
#include "platform/local_time.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/user_alerts.h"
#include "shared/records/archived_note.h"

namespace {

// Formats in month, day, year, hour, minute order through kSentTimeFormat, using the local time
// zone.
QString SentTime(int32_t posted) {
  const platform::LocalTime t = platform::ToLocalTime(posted);
  return QString::asprintf(text::kSentTimeFormat, t.month, t.day, t.year, t.hour, t.minute);
}

// Single-line, read-only field so the values can be selected but not edited.
QLineEdit* CreateField(QWidget* parent, const char* id, const QString& value) {
  auto* field = new QLineEdit(value, parent);
  field->setObjectName(id);
  field->setReadOnly(true);
  return field;
}

}  // namespace

ArchivedNoteDetail ReadArchivedNoteDetail(const std::vector<uint8_t>& header, const std::vector<uint8_t>& text_block,
                                          const std::vector<uint8_t>& groups, const std::vector<uint8_t>& users) {
  ArchivedNoteDetail detail;
  // When the header cannot be read, sender and sent stay empty while recipients and text are still
  // filled.
  if (std::optional<ArchiveHeader> read = ReadArchiveHeader(header)) {
    detail.sender = FromAnsi(read->sender());
    detail.sent = SentTime(read->time());
  }
  QStringList to;
  // Group names come before user names, all joined with ", "; groups {A} and users {B} give "A,
  // B".
  for (const std::vector<uint8_t>* block : {&groups, &users})
    for (const std::string& name : ListBlockNames(*block)) to.append(FromAnsi(name));
  // A note with no names in either block is shown as addressed to everybody.
  detail.to = to.isEmpty() ? QString(text::kToEverybody) : to.join(", ");
  detail.text = FromAnsi(TextBlockText(text_block));
  return detail;
}

CNoteArchiveDetailDialog::CNoteArchiveDetailDialog(const ArchivedNoteDetail& detail, QWidget* parent)
    : QDialog(parent) {
  setObjectName("noteDetail");
  setWindowTitle(text::kNoteDetailTitle);
  auto* note_text = new QPlainTextEdit(detail.text, this);
  note_text->setObjectName("text");
  note_text->setReadOnly(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* fields = new QFormLayout;
  fields->addRow(text::kSenderLabel, CreateField(this, "sender", detail.sender));
  fields->addRow(text::kSentLabel, CreateField(this, "sent", detail.sent));
  fields->addRow(text::kToLabel, CreateField(this, "to", detail.to));
  fields->addRow(text::kNoteTextLabel, note_text);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(buttons);
}

void RunNoteDetailDialog(QWidget* parent, IQuilladmin* admin, int32_t note_id) {
  // Each CByteArray hands its get() to GetNoteDetail to be filled, and its contents are read back
  // with bytes().
  CByteArray header, text_block, groups, users;
  uint32_t code = 0;
  // On failure only the error message is shown and no dialog opens.
  if (platform::FAILED(admin->GetNoteDetail(note_id, header.get(), text_block.get(), groups.get(), users.get(), &code)))
    return user_alerts::ShowMessage(parent, text::kNoteDetailFailed, user_alerts::Severity::kError);
  CNoteArchiveDetailDialog dialog(
      ReadArchivedNoteDetail(header.bytes(), text_block.bytes(), groups.bytes(), users.bytes()), parent);
  dialog.exec();
}
