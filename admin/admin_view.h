// The one report list of Quilladmin, showing the groups, the users or the
// note archive, and the commands on its rows. It reaches the server only
// through Quillcore's Note and Quilladmin objects: the refresh and the
// deletes on the engine worker, while the list stays usable, the dialogs on
// the window's thread, never while a worker call runs.
#pragma once

#include <QTreeWidget>
#include <string>

#include "admin/admin_lists.h"
#include "admin/engine_worker.h"
#include "platform/com/com_ptr.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"

class CAdminView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CAdminView(QWidget* parent = nullptr);

  // The logged-in engine objects, the worker that calls them, and who the
  // administrator is.
  void Attach(INote* note, IQuilladmin* admin, CEngineWorker* worker, const std::string& user,
              const std::string& machine);
  // Whether a call of the view runs on the worker.
  bool Busy() const { return m_Busy; }

  ListKind Kind() const { return m_Kind; }
  CAdminLists& Lists() { return m_Lists; }

  void ShowList(ListKind kind);
  void OnRefresh();
  void OnAdd();
  void OnDelete();
  void OnEdit();

 signals:
  void KindChanged(ListKind kind);
  // A call to the server began (what it does) or ended (an empty text).
  void Activity(const QString& doing);
  // Whether the server answered the last call of the view.
  void ServerAnswered(bool answered);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Runs call on the worker with the view busy; its answer ends the busy state.
  void RunOnWorker(const char* doing, std::function<std::function<void()>()> call);
  void Redraw();
  int SelectedIndex() const;
  QString RowName(int index) const;

  INote* m_Note = nullptr;
  IQuilladmin* m_Admin = nullptr;
  CEngineWorker* m_Worker = nullptr;
  bool m_Busy = false;
  std::string m_User, m_Machine;
  ListKind m_Kind = ListKind::kGroups;
  CAdminLists m_Lists;
};
