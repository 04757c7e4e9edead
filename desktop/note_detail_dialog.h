// "Note Detail": one note, read. Local messages show no sender.
#pragma once

#include <QDialog>

#include "shared/records/note_record.h"

class CNoteDetailDialog : public QDialog {
  Q_OBJECT

 public:
  CNoteDetailDialog(const NoteRecord& note, QWidget* parent = nullptr);

  // "%d:%02d %s %d/%d/%d" in local time: 1:05 pm 12/6/2026.
  static QString TimeText(uint32_t time);
};
