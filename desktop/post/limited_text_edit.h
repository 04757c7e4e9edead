// A multi-line text box that holds at most a given number of characters, as
// a Windows edit control with a text limit does: typing past the limit is
// refused, and pasted or composed text is cut to the room that is left.
#pragma once

#include <QPlainTextEdit>

class CLimitedTextEdit : public QPlainTextEdit {
 public:
  CLimitedTextEdit(int max_chars, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Characters that may still go in, counting the selection they replace.
  int Room() const;

  int m_MaxChars;
};
