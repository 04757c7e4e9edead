// The one report list of Quilladmin, showing the groups, the users or the
// note archive, and the commands on its rows. It reaches the server only
// through Quillcore's Note and Quilladmin objects, always on the engine
// worker: the refresh and the deletes while the list stays usable, the
// dialogs' calls while the window waits for each, painting itself.
#pragma once

#include <QTreeWidget>
#include <string>

#include "admin/admin_lists.h"
#include "platform/com/com_ptr.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/gui/engine_thread.h"

class CAdminView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CAdminView(QWidget* parent = nullptr);

  // The logged-in engine objects, the worker that calls them, and who the
  // administrator is.
  void Attach(INote* note, IQuilladmin* admin, CEngineThread* worker, const std::string& user,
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
  void OnServerPreferences();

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
  // Runs call on the worker and returns when it has run; meanwhile the
  // window paints itself but takes no input.
  void WaitForWorker(const std::function<void()>& call);
  void Redraw();
  int SelectedIndex() const;
  QString RowName(int index) const;

  INote* m_Note = nullptr;
  IQuilladmin* m_Admin = nullptr;
  CEngineThread* m_Worker = nullptr;
  // What the dialogs call: the same objects, each call made on the worker.
  platform::ComPtr<INote> m_DialogNote;
  platform::ComPtr<IQuilladmin> m_DialogAdmin;
  bool m_Busy = false;
  std::string m_User, m_Machine;
  ListKind m_Kind = ListKind::kGroups;
  CAdminLists m_Lists;
};
