/*
 * Fetches the groups, users and archived note summaries from the engines, turns each entry into
 * the strings of a row, and sorts or removes entries in place. Each Load clears its vector before
 * fetching, so a failed call leaves that list empty. Row, Columns and ColumnWidths switch on the
 * same ListKind and must agree on the number and order of columns. SortByColumn flips one
 * direction flag, shared by every list and column, before it sorts.
 */
#include "admin/admin_lists.h"

#include <algorithm>

#include "admin/admin_strings.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/clock_text.h"
#include "shared/gui/engine_lists.h"

QString LastLoginText(const UserEntry& user) {
  // The logged-in flag wins over the stored time, and a zero time means the user has no login. Any
  // other time is shown on a 12-hour clock built by Hour12 and AmPm.
  if (user.logged_in()) return text::kLoggedInNow;
  if (user.last_login() == 0) return text::kNeverLoggedIn;
  const platform::LocalTime t = platform::ToLocalTime(user.last_login());
  return QString::asprintf("%02d/%02d  %02d:%02d %s", t.month, t.day, Hour12(t), t.minute, AmPm(t));
}

QString UserNotesText(const UserEntry& user) {
  QStringList notes;
  if (user.admin()) notes << text::kAdminNote;
  // The multicast note is added only for users who have logged in at least once.
  if (!user.multicast() && user.last_login() != 0) notes << text::kNoMulticastNote;
  return notes.join(", ");
}

QString ArchiveTimeText(std::time_t when) {
  const platform::LocalTime t = platform::ToLocalTime(when);
  return QString::asprintf("%02d/%02d/%04d  %02d:%02d %s", t.month, t.day, t.year, Hour12(t), t.minute, AmPm(t));
}

bool CAdminLists::LoadGroups(INote* note) {
  m_Groups.clear();
  return FetchGroups(note, true, &m_Groups);
}

bool CAdminLists::LoadUsers(IQuilladmin* admin) {
  m_Users.clear();
  return FetchAllNoteClients(admin, &m_Users);
}

bool CAdminLists::LoadArchive(IQuilladmin* admin) {
  m_Archive.clear();
  CByteArray list;
  uint32_t count = 0, code = 0;
  // On failure the function returns before m_Archive is set, so the list stays empty and code is
  // ignored. On success, count records are read from the byte buffer the server filled.
  if (platform::FAILED(admin->GetNoteArchiveSum(nullptr, list.get(), &count, &code))) return false;
  m_Archive = platform::ReadRecords<ArchiveSummary>(list.bytes(), count);
  return true;
}

size_t CAdminLists::Size(ListKind kind) const {
  switch (kind) {
    case ListKind::kGroups: return m_Groups.size();
    case ListKind::kUsers: return m_Users.size();
    case ListKind::kArchive: return m_Archive.size();
  }
  // Reached only for values outside the enum.
  return 0;
}

QStringList CAdminLists::Row(ListKind kind, size_t index) const {
  // index must be below Size(kind), since the vectors are indexed without a check.
  switch (kind) {
    case ListKind::kGroups: return {FromAnsi(m_Groups[index])};
    case ListKind::kUsers: {
      const UserEntry& u = m_Users[index];
      // These five strings follow the order of Columns(kUsers), and UserNotesText fills the Notes
      // cell that the view rewrites as column 4.
      return {FromAnsi(u.user()), FromAnsi(u.machine()), LastLoginText(u), FromAnsi(u.client_version()),
              UserNotesText(u)};
    }
    case ListKind::kArchive: {
      const ArchiveSummary& s = m_Archive[index];
      return {ArchiveTimeText(s.time()), FromAnsi(s.sender()), FromAnsi(s.text())};
    }
  }
  return {};
}

QStringList CAdminLists::Columns(ListKind kind) {
  switch (kind) {
    case ListKind::kGroups: return {text::kGroupNameColumn};
    case ListKind::kUsers:
      return {text::kNameColumn, text::kMachineColumn, text::kLastLoginColumn, text::kVersionColumn,
              text::kNotesColumn};
    case ListKind::kArchive: return {text::kTimestampColumn, text::kSenderColumn, text::kNoteTextColumn};
  }
  return {};
}

std::vector<int> CAdminLists::ColumnWidths(ListKind kind) {
  switch (kind) {
    // Widths are handed to setColumnWidth one per column, so each vector's length must match
    // Columns for the same kind.
    case ListKind::kGroups: return {600};
    case ListKind::kUsers: return {150, 150, 150, 100, 400};
    case ListKind::kArchive: return {150, 200, 500};
  }
  return {};
}

void CAdminLists::SortByColumn(ListKind kind, int column) {
  // The flip comes before the sort, and every click on any column of any list flips the same flag.
  // For example, clicking Name and then Machine sorts by Name descending, then by Machine
  // ascending.
  m_Ascending = !m_Ascending;
  // by wraps a key getter into a comparer that reads m_Ascending at each comparison. Because
  // stable_sort keeps equal keys in their earlier order, the previous sort acts as the tie-break.
  auto by = [this](auto key) {
    return [this, key](const auto& a, const auto& b) { return m_Ascending ? key(a) < key(b) : key(b) < key(a); };
  };
  switch (kind) {
    case ListKind::kGroups:
      // Groups have one column and are always ordered by their name.
      std::stable_sort(m_Groups.begin(), m_Groups.end(), by([](const std::string& g) { return g; }));
      break;
    case ListKind::kUsers:
      // Only Name, Machine and Last Login sort users. A click on Version or Notes flips the
      // direction but keeps the order.
      if (column == 0) std::stable_sort(m_Users.begin(), m_Users.end(), by([](const UserEntry& u) { return u.user(); }));
      if (column == 1)
        std::stable_sort(m_Users.begin(), m_Users.end(), by([](const UserEntry& u) { return u.machine(); }));
      if (column == 2)
        std::stable_sort(m_Users.begin(), m_Users.end(), by([](const UserEntry& u) { return u.last_login(); }));
      break;
    case ListKind::kArchive:
      // Only Timestamp and Sender sort the archive. A click on Note Text flips the direction but
      // keeps the order.
      if (column == 0)
        std::stable_sort(m_Archive.begin(), m_Archive.end(), by([](const ArchiveSummary& s) { return s.time(); }));
      if (column == 1)
        std::stable_sort(m_Archive.begin(), m_Archive.end(), by([](const ArchiveSummary& s) { return s.sender(); }));
      break;
  }
}

void CAdminLists::Remove(ListKind kind, size_t index) {
  switch (kind) {
    // index must be valid. Later entries move down by one, just as the view's rows do when it
    // takes the matching item out.
    case ListKind::kGroups: m_Groups.erase(m_Groups.begin() + static_cast<std::ptrdiff_t>(index)); break;
    case ListKind::kUsers: m_Users.erase(m_Users.begin() + static_cast<std::ptrdiff_t>(index)); break;
    case ListKind::kArchive: m_Archive.erase(m_Archive.begin() + static_cast<std::ptrdiff_t>(index)); break;
  }
}
