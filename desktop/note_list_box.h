// The note list: the notes kept from before and those of this session in
// arrival order, one row each, drawn with the time, an unread dot, the
// sender, a date for older notes and the text cut to the row (whole in its
// tooltip), and local messages of the desktop itself in red.
#pragma once

#include <QFont>
#include <QListWidget>
#include <QString>
#include <ctime>
#include <vector>

#include "shared/records/note_record.h"

// What a row shows, as the list draws it.
struct NoteRowParts {
  QString time;         // "0:05am"; empty while the time column is off
  QString date_prefix;  // "(12/6) " on a note from another day, else empty
  QString sender;       // who sent it; empty for a local message
  QString text;         // the note text without leading white space
  bool unread = false;
  bool local = false;
};

// "%d:%02d%s": 0:05am, 12:30pm, 1:05pm (local time).
QString NoteTimeText(std::time_t when);
// "(month/day) " when the note's local date is not today's.
QString NoteDatePrefix(std::time_t when, std::time_t now);

class CNoteListBox : public QListWidget {
  Q_OBJECT

 public:
  // The notes the list holds before the oldest read ones make room; when
  // none is read, it holds more rather than let one go.
  static constexpr int kMaxRows = 200;
  static constexpr uint32_t kRead = 1, kLocal = 4;

  explicit CNoteListBox(QWidget* parent = nullptr);

  // Appends the record and selects its row, first letting the oldest read
  // note go when the list holds kMaxRows. False when it was refused: a
  // duplicate of a listed note.
  bool AddNote(const NoteRecord& record);
  // A red message of the desktop itself, dated now.
  void AddLocalMessage(const QString& text);

  // Selects the row of the note from the archive with this id; false when
  // it is not listed (0 is no archived note).
  bool SelectArchived(int32_t archive_id);
  // The selected record, or null.
  const NoteRecord* Selected() const;
  void MarkSelectedRead();
  void DeleteSelected();
  bool AnyUnread() const;
  int UnreadCount() const;

  void SetShowTime(bool on);
  bool ShowTime() const { return m_ShowTime; }
  void SetNoteFont(const QFont& font);
  int RowHeight() const { return m_RowHeight; }
  int TimeColumnWidth() const { return m_TimeWidth; }
  int DotColumnWidth() const { return m_DotWidth; }

  NoteRowParts Parts(int row, std::time_t now = std::time(nullptr)) const;
  const NoteRecord& RecordOfRow(int row) const;
  // Every record, in the rows' order.
  const std::vector<NoteRecord>& Records() const { return m_Records; }

  // Empties the rows and adds one per record, keeping the selected index.
  void Rebuild();

 private:
  void AppendRow(size_t index);
  // Lets the oldest read note go; false when none is read.
  bool LetOldestReadGo();

  std::vector<NoteRecord> m_Records;
  bool m_ShowTime = true;
  int m_RowHeight = 0, m_TimeWidth = 0, m_DotWidth = 0;
};
