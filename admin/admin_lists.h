// The three lists of Quilladmin as the server last gave them (groups, users,
// archived notes), the text of their rows, and their sorting by a column
// header. Each list is replaced whole at a refresh.
#pragma once

#include <QString>
#include <QStringList>
#include <ctime>
#include <string>
#include <vector>

#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"
#include "shared/records/archive_summary.h"
#include "shared/wire/request.h"

enum class ListKind { kGroups = 0, kUsers = 1, kArchive = 2 };

// "<logged in now>", "<has never logged in>" or "12/06  01:05 pm".
QString LastLoginText(const UserEntry& user);
// "Admin Privileges", "Not receiving multicast", both joined by ", ".
QString UserNotesText(const UserEntry& user);
// "12/06/2026  01:05 pm".
QString ArchiveTimeText(std::time_t when);

class CAdminLists {
 public:
  std::vector<std::string> m_Groups;
  std::vector<UserEntry> m_Users;
  std::vector<ArchiveSummary> m_Archive;

  // Each is false when the server call failed; the list is then empty.
  bool LoadGroups(INote* note);
  bool LoadUsers(IQuilladmin* admin);
  bool LoadArchive(IQuilladmin* admin);

  size_t Size(ListKind kind) const;
  QStringList Row(ListKind kind, size_t index) const;
  static QStringList Columns(ListKind kind);
  static std::vector<int> ColumnWidths(ListKind kind);

  // A header click: the shared direction turns (descending first), then the
  // list is sorted by that column's key if it has one.
  void SortByColumn(ListKind kind, int column);
  bool Descending() const { return !m_Ascending; }

  void Remove(ListKind kind, size_t index);

 private:
  bool m_Ascending = true;
};
