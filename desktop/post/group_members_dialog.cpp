/*
 * Shows a modal list of a group's members, built from entries the caller has already fetched. Each
 * member appears in the same user/machine display form as in Note Address, converted from ANSI
 * text, with " **" added when the member is logged in. A label under the list explains the mark,
 * and OK closes the dialog.
 */
#include "desktop/post/group_members_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/desktop_strings.h"
#include "desktop/post/address_list.h"
#include "shared/gui/ansi_text.h"

CGroupMembersDialog::CGroupMembersDialog(const QString& group, const std::vector<UserEntry>& members, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(text::kGroupMembersTitle + group);
  auto* name = new QLabel(group);
  name->setObjectName("1056");
  auto* list = new QListWidget;
  list->setObjectName("1055");
  name->setBuddy(list);
  for (const UserEntry& member : members) {
    // Going through UserAddress and DisplayForm makes a member read exactly as a user row does in
    // Note Address.
    QString row = FromAnsi(DisplayForm(UserAddress(member.user(), member.machine())));
    list->addItem(member.logged_in() ? row + " **" : row);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName("1");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(list);
  layout->addWidget(new QLabel(text::kActiveMark));
  layout->addWidget(buttons);
  // OK takes the focus last, once every widget is in the layout, so Enter closes the dialog
  // straight away.
  ok->setFocus();
}
