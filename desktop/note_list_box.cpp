/*
 * Keeps the notes as a vector of records and shows them in a QListWidget whose rows each carry the
 * index of their record. Every change that removes or reorders records calls Rebuild, which
 * recreates all rows so the stored indices match again. A custom delegate draws each row from
 * Parts, which reads the record live, so flags and the time column show on the next repaint. The
 * delegate's row size comes from the metrics set by SetNoteFont.
 */
#include "desktop/note_list_box.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <algorithm>

#include "desktop/desktop_strings.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/clock_text.h"

namespace {

// Each row stores the index of its record in m_Records under this role, and every lookup from a
// row to a record goes through it.
constexpr int kIndexRole = Qt::UserRole;

// Draws a row as the list's owner: background, time, unread dot, text.
class CNoteRowDelegate : public QStyledItemDelegate {
 public:
  explicit CNoteRowDelegate(CNoteListBox* list) : QStyledItemDelegate(list), m_List(list) {}

  // Every row is the viewport's width and the font-derived row height, which suits the uniform
  // item sizes set in the constructor.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(m_List->viewport()->width(), m_List->RowHeight());
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    NoteRowParts parts = m_List->Parts(index.row());
    bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = m_List->palette();
    // The painter's state is saved because the font, pen, brush, clip and render hints change
    // below; restore puts them back at the end.
    painter->save();
    painter->setFont(m_List->font());
    // A selected local message gets a red background instead of the highlight colour, and an
    // unselected one keeps the normal base.
    QColor background = !selected ? palette.color(QPalette::Base)
                        : parts.local ? QColor(255, 0, 0)
                                      : palette.color(QPalette::Highlight);
    painter->fillRect(option.rect, background);
    painter->setPen(selected       ? palette.color(QPalette::HighlightedText)
                    : parts.local ? QColor(255, 0, 0)
                                  : palette.color(QPalette::Text));
    QRect rect = option.rect;
    int x = rect.left();
    // Clipping to the row keeps long text and the dot from drawing into neighbouring rows.
    painter->setClipRect(rect);
    if (m_List->ShowTime()) {
      painter->drawText(QRect(x, rect.top(), m_List->TimeColumnWidth(), rect.height()), Qt::AlignLeft | Qt::AlignTop,
                        parts.time);
      x += m_List->TimeColumnWidth();
    }
    if (parts.unread) {
      // The dot is sized from the row height, with a third of it as the inset on each side, so an
      // 18-pixel row gets inset 6 and a 6-pixel circle.
      int side = rect.height(), inset = side / 3;
      painter->setPen(Qt::NoPen);
      painter->setBrush(selected ? QColor(Qt::white) : palette.color(QPalette::Highlight));
      painter->setRenderHint(QPainter::Antialiasing);
      painter->drawEllipse(QRect(x + inset, rect.top() + inset, side - 2 * inset, side - 2 * inset));
      // The pen must be set again because the dot was drawn with NoPen, and the text after it
      // would otherwise not be visible.
      painter->setPen(selected       ? palette.color(QPalette::HighlightedText)
                      : parts.local ? QColor(255, 0, 0)
                                    : palette.color(QPalette::Text));
    }
    // The dot column is skipped even when there is no dot, so the sender and text of read and
    // unread rows line up.
    x += m_List->DotColumnWidth();
    if (!parts.sender.isEmpty()) {
      QFont bold = m_List->font();
      bold.setBold(true);
      painter->setFont(bold);
      QString sender = QString(text::kRowSender).arg(parts.sender);
      painter->drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignTop, sender);
      // The text starts after the sender's width as measured in the bold font, because that is the
      // font the sender was drawn in.
      x += QFontMetrics(bold).horizontalAdvance(sender);
      painter->setFont(m_List->font());
    }
    // One line per note, cut with an ellipsis; the row's tooltip holds it whole.
    QString line = (parts.date_prefix + parts.text).simplified();
    painter->drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignTop,
                      painter->fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, rect.right() - x)));
    // A dotted rectangle one pixel inside the row marks the focused row, because the delegate
    // draws everything itself.
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(palette.color(QPalette::Text), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

 private:
  CNoteListBox* m_List;
};

}  // namespace

QString NoteTimeText(std::time_t when) {
  const platform::LocalTime t = platform::ToLocalTime(when);
  return QString::asprintf("%d:%02d%s", Hour12(t), t.minute, AmPm(t));
}

// Both day_of_year and year must match for the prefix to be left out, so a note from the same day
// of another year still gets its date.
QString NoteDatePrefix(std::time_t when, std::time_t now) {
  const platform::LocalTime note = platform::ToLocalTime(when), today = platform::ToLocalTime(now);
  // The year counts too: a note from this day a year ago is not today's.
  if (note.day_of_year == today.day_of_year && note.year == today.year) return QString();
  return QString::asprintf("(%d/%d) ", note.month, note.day);
}

// The row metrics are set from the widget's starting font through SetNoteFont, so RowHeight and
// the column widths are never zero while rows are drawn.
CNoteListBox::CNoteListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName("20");
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUniformItemSizes(true);
  setItemDelegate(new CNoteRowDelegate(this));
  SetNoteFont(font());
}

bool CNoteListBox::AddNote(const NoteRecord& record) {
  // A note comes again when its datagram and the catch-up both bring it, or
  // after a restart.
  if (record.archive_id() != 0)
    for (const NoteRecord& held : m_Records)
      if (held.archive_id() == record.archive_id()) return false;
  // Read notes stay in the server's archive; an unread one would be lost.
  bool let_go = false;
  while (m_Records.size() >= static_cast<size_t>(kMaxRows) && LetOldestReadGo()) let_go = true;
  // Letting records go shifts the indices stored in the rows, so the rows are rebuilt before the
  // new record's row is appended at index size-1.
  if (let_go) Rebuild();
  m_Records.push_back(record);
  AppendRow(m_Records.size() - 1);
  // The new note's row becomes the current row, so each arrival moves the selection to the end of
  // the list.
  setCurrentRow(count() - 1);
  return true;
}

bool CNoteListBox::LetOldestReadGo() {
  // Records are kept in arrival order, so the first read one found is the oldest read note.
  auto read = std::find_if(m_Records.begin(), m_Records.end(), [](const NoteRecord& r) { return r.flags() & kRead; });
  if (read == m_Records.end()) return false;
  m_Records.erase(read);
  return true;
}

void CNoteListBox::AddLocalMessage(const QString& message) {
  NoteRecord local;
  local.set_time(static_cast<uint32_t>(std::time(nullptr)));
  local.set_flags(kLocal);
  local.set_text(ToAnsi(message));
  // The result of AddNote is not used here.
  AddNote(local);
}

bool CNoteListBox::SelectArchived(int32_t archive_id) {
  // An archive id of 0 marks a note that is not archived, so it never matches a row.
  if (archive_id == 0) return false;
  for (int row = 0; row < count(); ++row) {
    if (RecordOfRow(row).archive_id() != archive_id) continue;
    setCurrentRow(row);
    return true;
  }
  return false;
}

const NoteRecord* CNoteListBox::Selected() const {
  int row = currentRow();
  // A current row counts only when its item is also selected, since Qt can keep a current row with
  // nothing selected.
  return row < 0 || !currentItem() || !currentItem()->isSelected() ? nullptr : &RecordOfRow(row);
}

void CNoteListBox::MarkSelectedRead() {
  int row = currentRow();
  if (row < 0) return;
  // The record is reached through the row's stored index, and Rebuild then redraws the row without
  // its unread dot.
  NoteRecord& record = m_Records[static_cast<size_t>(item(row)->data(kIndexRole).toULongLong())];
  record.set_flags(record.flags() | kRead);
  Rebuild();
}

void CNoteListBox::DeleteSelected() {
  int row = currentRow();
  if (row < 0) return;
  size_t index = static_cast<size_t>(item(row)->data(kIndexRole).toULongLong());
  m_Records.erase(m_Records.begin() + static_cast<std::ptrdiff_t>(index));
  // Besides the chosen note, every record with time 0 or empty text is dropped at the same time.
  std::erase_if(m_Records, [](const NoteRecord& r) { return r.time() == 0 || r.text().empty(); });
  Rebuild();
  // Rebuild restores the old row only when it still exists, so deleting the last of 3 rows leaves
  // no current row, and row 0 is selected instead.
  if (currentRow() < 0 && count() > 0) setCurrentRow(0);
}

bool CNoteListBox::AnyUnread() const { return UnreadCount() > 0; }

int CNoteListBox::UnreadCount() const {
  return static_cast<int>(std::ranges::count_if(m_Records, [](const NoteRecord& r) { return !(r.flags() & kRead); }));
}

void CNoteListBox::SetShowTime(bool on) {
  m_ShowTime = on;
  Rebuild();
}

void CNoteListBox::SetNoteFont(const QFont& font) {
  setFont(font);
  QFontMetrics metrics(font);
  // The row height is the font's line height plus its leading, and the delegate and AppendRow both
  // use it as the fixed row size.
  m_RowHeight = metrics.height() + metrics.leading();
  // The time column is as wide as a sample string of the widest shape a time can have, so times of
  // any length line up.
  m_TimeWidth = metrics.horizontalAdvance("00:00pm)");
  // The dot column is two average characters wide, and the dot itself is sized from the row
  // height.
  m_DotWidth = 2 * metrics.averageCharWidth();
  Rebuild();
}

NoteRowParts CNoteListBox::Parts(int row, std::time_t now) const {
  const NoteRecord& record = RecordOfRow(row);
  NoteRowParts parts;
  if (m_ShowTime) parts.time = NoteTimeText(record.time());
  parts.date_prefix = NoteDatePrefix(record.time(), now);
  // The text comes from the row item, which already has its leading white space removed by
  // AppendRow.
  parts.text = item(row)->text();
  parts.unread = !(record.flags() & kRead);
  parts.local = record.flags() & kLocal;
  // A local message never shows a sender, even if its record holds a user name.
  if (!parts.local) parts.sender = FromAnsi(record.user());
  return parts;
}

const NoteRecord& CNoteListBox::RecordOfRow(int row) const {
  return m_Records[static_cast<size_t>(item(row)->data(kIndexRole).toULongLong())];
}

void CNoteListBox::Rebuild() {
  int selected = currentRow();
  // clear deletes every item and drops the current row, which is why the selected row is read
  // before it.
  clear();
  for (size_t i = 0; i < m_Records.size(); ++i) AppendRow(i);
  if (selected >= 0 && selected < count()) setCurrentRow(selected);
}

void CNoteListBox::AppendRow(size_t index) {
  QString text = FromAnsi(m_Records[index].text());
  // Only leading white space is removed, so the row and tooltip start with the note's first
  // visible character.
  text.remove(QRegularExpression("^\\s+"));
  auto* row = new QListWidgetItem(text);
  row->setToolTip(text);
  // The record's index in m_Records is stored on the row, and RecordOfRow, MarkSelectedRead and
  // DeleteSelected read it back.
  row->setData(kIndexRole, static_cast<qulonglong>(index));
  row->setSizeHint(QSize(0, m_RowHeight));
  addItem(row);
}
