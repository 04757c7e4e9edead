// The two lists of the User Groups and Group dialogs: members on the left,
// everything else on the right, "<< &Add" and "&Remove >>" moving the
// selected rows across. Rows carry the caller's key, so the caller compares
// its entries, never the texts shown.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QListWidget;

class CMemberLists : public QWidget {
 public:
  // Lists "members" and "others", buttons "add" and "remove".
  CMemberLists(const char* members_label, const char* others_label, QWidget* parent = nullptr);

  void AddRow(const QString& text, int key, bool member);
  // The keys of the member list, in its order.
  std::vector<int> MemberKeys() const;

 private:
  void Move(QListWidget* from, QListWidget* to);

  QListWidget* m_Members = nullptr;
  QListWidget* m_Others = nullptr;
};

// The keys of `keys` that `other` does not hold.
std::vector<int> KeysMissingFrom(const std::vector<int>& keys, const std::vector<int>& other);
