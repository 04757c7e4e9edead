// "Note Address": moves groups and logged-in users between what is offered
// and what the note goes to. It changes the two lists it is given as the
// user moves rows; the caller keeps copies to undo a Cancel.
#pragma once

#include <QDialog>

#include "desktop/post/address_list.h"
#include "shared/com/note_interface.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

class CNoteAddressDialog : public QDialog {
  Q_OBJECT

 public:
  CNoteAddressDialog(INote* note, CAddressList* chosen, CAddressList* available, QWidget* parent = nullptr);

 private:
  void CreateControls();
  void FillLists();
  void ConnectControls();

  // Group To>>, User To>>: the selected row of source goes to the To list.
  void Choose(QListWidget* source);
  // << Remove: the selected row of the To list goes back where it came from.
  void Unchoose();
  void ViewGroupMembers();
  // Moves the selected row and selects as a list box would after it.
  void MoveRow(QListWidgetItem* item, QListWidget* from, QListWidget* to);
  void UpdateButtons();

  INote* m_Note;
  CAddressList* m_Chosen;
  CAddressList* m_Available;
  QListWidget* m_Users = nullptr;
  QListWidget* m_Groups = nullptr;
  QListWidget* m_To = nullptr;
  QPushButton* m_GroupTo = nullptr;
  QPushButton* m_UserTo = nullptr;
  QPushButton* m_Remove = nullptr;
  QPushButton* m_ViewMembers = nullptr;
};
