/*
 * Builds the OK, Cancel and Help row shared by the preference dialogs.
 */
#include "desktop/prefs/dialog_buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "desktop/desktop_strings.h"
#include "shared/gui/help_file.h"

namespace {

QPushButton* AddButton(QHBoxLayout* row, QDialog* dialog, const char* id, const char* label) {
  // Parented to the dialog, which owns and deletes it.
  auto* button = new QPushButton(label, dialog);
  button->setObjectName(id);
  row->addWidget(button);
  return button;
}

}  // namespace

QHBoxLayout* CreateDialogButtons(QDialog* dialog, int help_topic) {
  // Unparented until the caller adds it to the dialog's layout.
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* ok = AddButton(row, dialog, "1", text::kOkButton);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(AddButton(row, dialog, "2", text::kCancelButton), &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(AddButton(row, dialog, "9", text::kHelpButton), &QPushButton::clicked, dialog,
                   [help_topic] { OpenHelp(text::kHelpFile, help_topic); });
  return row;
}
