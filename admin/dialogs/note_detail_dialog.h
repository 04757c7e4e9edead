// "Note Detail" of an archived note: who sent it, when, to whom, and its text.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "shared/com/quilladmin_interface.h"

// What the dialog shows, read out of the four blocks the server hands over.
struct ArchivedNoteDetail {
  QString sender, sent, to, text;
};

// header: the archive record's header; text_block, groups, users: its blocks.
// Entries and text are read only as far as the blocks hold them.
ArchivedNoteDetail ReadArchivedNoteDetail(const std::vector<uint8_t>& header, const std::vector<uint8_t>& text_block,
                                          const std::vector<uint8_t>& groups, const std::vector<uint8_t>& users);

class CNoteArchiveDetailDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CNoteArchiveDetailDialog(const ArchivedNoteDetail& detail, QWidget* parent = nullptr);
};

// Shows string 162 when the server does not give the note.
void RunNoteDetailDialog(QWidget* parent, IQuilladmin* admin, int32_t note_id);
