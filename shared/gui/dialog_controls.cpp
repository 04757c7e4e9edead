/*
 * Builds the shared dialog widgets with Qt. Edits, check boxes and buttons take their object names
 * from the caller's ids, and StoreFieldBoxes later finds each box by that name to write its state
 * into the record, so the id given to CreateFieldBox must match the FieldBox entry.
 */
#include "shared/gui/dialog_controls.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/coding.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/user_alerts.h"

QLineEdit* CreateEdit(QWidget* parent, const char* id, int max_length) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(id);
  edit->setMaxLength(max_length);
  return edit;
}

QCheckBox* CreateFieldBox(QWidget* parent, const char* id, const char* label, std::span<const uint8_t> record,
                          size_t offset) {
  auto* box = new QCheckBox(label, parent);
  box->setObjectName(id);
  // The field is read as 32 bits at offset, and any non-zero value checks the box.
  box->setChecked(platform::GetFixed32(record, offset) != 0);
  return box;
}

void StoreFieldBoxes(const QWidget* dialog, std::span<const FieldBox> boxes, std::span<uint8_t> record) {
  for (const FieldBox& f : boxes)
    platform::PutFixed32(record, f.offset, dialog->findChild<QCheckBox*>(f.id)->isChecked() ? 1 : 0);
}

QDialogButtonBox* CreateOkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName("1");
  ok->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

std::string TrimmedText(const QLineEdit* edit) { return ToAnsi(edit->text().trimmed()); }

bool Refuse(QWidget* field, const QString& message) {
  // The warning is parented to the field's top-level window, and focus moves only afterwards.
  user_alerts::ShowMessage(field->window(), message, user_alerts::Severity::kWarning);
  field->setFocus();
  return false;
}
