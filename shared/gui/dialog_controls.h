// The pieces the programs' dialogs are built from: limited edits, check
// boxes bound to a 32-bit field of a record, the OK/Cancel row, and refusing
// a field that failed its check.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <string>

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QWidget;

QLineEdit* CreateEdit(QWidget* parent, const char* id, int max_length);

// A check box and the 32-bit field of a record it shows.
struct FieldBox {
  const char* id;
  const char* label;
  size_t offset;
};

// A box shown checked when the record's field at offset is non-zero.
QCheckBox* CreateFieldBox(QWidget* parent, const char* id, const char* label, std::span<const uint8_t> record,
                          size_t offset);
// Stores each of the dialog's boxes as 1 or 0 in its field of the record.
void StoreFieldBoxes(const QWidget* dialog, std::span<const FieldBox> boxes, std::span<uint8_t> record);

// OK ("1", the default button) runs the dialog's accept, Cancel ("2") rejects.
QDialogButtonBox* CreateOkCancel(QDialog* dialog);

// The edit's text trimmed of blanks, as the engine's single-byte text.
std::string TrimmedText(const QLineEdit* edit);

// Shows message and gives the field at fault the focus, so the dialog stays
// open on it; false, for the check to return.
bool Refuse(QWidget* field, const QString& message);
