// "Note Text": the note's text and, through "Note Address", whom it goes to.
// On opening it offers the groups and logged-in users the engine lists.
#pragma once

#include <QDialog>

#include "desktop/post/address_list.h"
#include "shared/com/note_interface.h"

class QLineEdit;
class CLimitedTextEdit;

class CNoteTextDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxNoteChars = 500;

  // Fills *available with every group offered (all groups with read_block,
  // else the user's own) and then every logged-in user. Both lists belong to
  // the caller and live for one Post command.
  CNoteTextDialog(INote* note, bool read_block, CAddressList* chosen, CAddressList* available,
                  QWidget* parent = nullptr);

  // The text without trailing white space.
  QString NoteText() const;

  // Refuses a note of white space alone.
  void accept() override;

 private:
  void CreateControls();
  void FetchAddresses(bool read_block);
  void EditAddresses();
  void ShowChosen();

  INote* m_Note;
  CAddressList* m_Chosen;
  CAddressList* m_Available;
  CLimitedTextEdit* m_Text = nullptr;
  QLineEdit* m_To = nullptr;
};
