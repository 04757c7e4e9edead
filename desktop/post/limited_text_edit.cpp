#include "desktop/post/limited_text_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

CLimitedTextEdit::CLimitedTextEdit(int max_chars, QWidget* parent) : QPlainTextEdit(parent), m_MaxChars(max_chars) {
  // In a dialog Tab moves on to the next control.
  setTabChangesFocus(true);
}

void CLimitedTextEdit::keyPressEvent(QKeyEvent* event) {
  bool new_line = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  bool types = !event->text().isEmpty() && event->text().at(0).isPrint();
  qsizetype length = new_line ? 1 : event->text().size();
  // A refused Enter is still taken here, or the dialog would press its default button.
  if ((new_line || types) && length > Room()) return event->accept();
  QPlainTextEdit::keyPressEvent(event);
}

void CLimitedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (event->commitString().size() <= Room()) return QPlainTextEdit::inputMethodEvent(event);
  QInputMethodEvent cut(event->preeditString(), event->attributes());
  cut.setCommitString(event->commitString().left(Room()), event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&cut);
}

void CLimitedTextEdit::insertFromMimeData(const QMimeData* source) {
  // A line break is one character here, whether it came as CR LF or LF.
  QString text = source->text().replace("\r\n", "\n");
  QMimeData cut;
  cut.setText(text.left(Room()));
  QPlainTextEdit::insertFromMimeData(&cut);
}

int CLimitedTextEdit::Room() const {
  qsizetype used = toPlainText().size() - textCursor().selectedText().size();
  return std::max(0, m_MaxChars - static_cast<int>(used));
}
