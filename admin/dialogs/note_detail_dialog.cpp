#include "admin/dialogs/note_detail_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/admin_strings.h"
#include "platform/local_time.h"
#include "platform/coding.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/user_alerts.h"

namespace {

// The archive record's header: sender text and posting time.
constexpr size_t kHeaderSize = 111, kSender = 12, kSenderSize = 95, kPostingTime = 107;
// Every block starts with two 32-bit words: a count (or the text's length) and
// the entry size (zero for the text).
constexpr size_t kBlockStart = 8;

void AppendEntries(const std::vector<uint8_t>& block, QStringList* names) {
  if (block.size() < kBlockStart) return;
  uint32_t count = platform::GetFixed32(block, 0), size = platform::GetFixed32(block, 4);
  for (size_t i = 0, at = kBlockStart; size > 0 && i < count && at + size <= block.size(); ++i, at += size)
    names->append(FromAnsi(platform::GetTextField(block, at, size)));
}

QString NoteText(const std::vector<uint8_t>& block) {
  if (block.size() < kBlockStart) return {};
  uint32_t length = platform::GetFixed32(block, 0);
  if (length == 0) return {};
  return FromAnsi(platform::GetTextField(block, kBlockStart, std::min<size_t>(length, block.size() - kBlockStart)));
}

QString SentTime(int32_t posted) {
  const platform::LocalTime t = platform::ToLocalTime(posted);
  return QString::asprintf(text::kSentTimeFormat, t.month, t.day, t.year, t.hour, t.minute);
}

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
  if (header.size() >= kHeaderSize) {
    detail.sender = FromAnsi(platform::GetTextField(header, kSender, kSenderSize));
    detail.sent = SentTime(static_cast<int32_t>(platform::GetFixed32(header, kPostingTime)));
  }
  QStringList to;
  AppendEntries(groups, &to);
  AppendEntries(users, &to);
  detail.to = to.isEmpty() ? QString(text::kToEverybody) : to.join(", ");
  detail.text = NoteText(text_block);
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
  CByteArray header, text_block, groups, users;
  uint32_t code = 0;
  if (platform::FAILED(admin->GetNoteDetail(note_id, header.get(), text_block.get(), groups.get(), users.get(), &code)))
    return user_alerts::ShowMessage(parent, text::kNoteDetailFailed, user_alerts::Severity::kError);
  CNoteArchiveDetailDialog dialog(
      ReadArchivedNoteDetail(header.bytes(), text_block.bytes(), groups.bytes(), users.bytes()), parent);
  dialog.exec();
}
