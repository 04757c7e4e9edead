// The one report list of Quilladmin, showing the groups, the users or the
// note archive, and the commands on its rows. It reaches the server only
// through Quillcore's Note and Quilladmin objects.
#pragma once

#include <QTreeWidget>
#include <string>

#include "admin/admin_lists.h"
#include "platform/com/com_ptr.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"

class CAdminView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CAdminView(QWidget* parent = nullptr);

  // The logged-in engine objects, and who the administrator is.
  void Attach(INote* note, IQuilladmin* admin, const std::string& user, const std::string& machine);

  ListKind Kind() const { return m_Kind; }
  CAdminLists& Lists() { return m_Lists; }

  void ShowList(ListKind kind);
  void OnRefresh();
  void OnAdd();
  void OnDelete();
  void OnEdit();

 signals:
  void KindChanged(ListKind kind);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Redraw();
  int SelectedIndex() const;
  QString RowName(int index) const;

  INote* m_Note = nullptr;
  IQuilladmin* m_Admin = nullptr;
  std::string m_User, m_Machine;
  ListKind m_Kind = ListKind::kGroups;
  CAdminLists m_Lists;
};
