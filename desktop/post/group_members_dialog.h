// "Group Members": who belongs to a group, with the members logged in now
// marked "**".
#pragma once

#include <QDialog>
#include <vector>

#include "shared/wire/request.h"

class CGroupMembersDialog : public QDialog {
  Q_OBJECT

 public:
  CGroupMembersDialog(const QString& group, const std::vector<UserEntry>& members, QWidget* parent = nullptr);
};
