// "Note Text": the note's text and, through "Note Address", whom it goes to.
// On opening it asks the engine, off the window's thread, for the groups and
// logged-in users to offer; Note Addresses waits for them.
#pragma once

#include <QDialog>

#include "desktop/post/address_list.h"
#include "shared/com/note_interface.h"
#include "shared/records/note_record.h"

class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class CLimitedTextEdit;

class CNoteTextDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxNoteChars = NoteRecord::kTextSize - 1;

  // Fills *available with every group offered (all groups with read_block,
  // else the user's own) and then every logged-in user. Both lists belong to
  // the caller and live for one Post command.
  CNoteTextDialog(INote* note, bool read_block, CAddressList* chosen, CAddressList* available,
                  QWidget* parent = nullptr);

  // The text without trailing white space.
  QString NoteText() const;

  // Refuses a note of white space alone. With postRequested connected, the
  // dialog stays open for the post; else it closes.
  void accept() override;
  // Not while a post is under way: its answer decides.
  void reject() override;

  // The offered groups and users have come (or failed to).
  bool AddressesFetched() const { return m_Fetched; }
  // While a post is under way nothing in the dialog can be changed.
  void SetPosting(bool posting);
  // The post went out: the dialog closes as accepted.
  void Posted() { QDialog::accept(); }

 signals:
  void postRequested();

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
  QPushButton* m_Addresses = nullptr;
  QDialogButtonBox* m_Buttons = nullptr;
  bool m_Fetched = false, m_Posting = false;
};
