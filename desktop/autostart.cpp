/*
 * Manages the XDG autostart entry. EntryPath picks the file, Enabled reads it, and SetEnabled
 * either writes text::kAutostartEntry to it or removes it, putting any failure into *error.
 */
#include "desktop/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "desktop/desktop_strings.h"

namespace autostart {

QString EntryPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // An unset variable reads as empty, which is not absolute, so both cases fall back to ~/.config.
  if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
  return config + "/autostart/quillet.desktop";
}

bool Enabled() {
  QFile entry(EntryPath());
  // A missing or unreadable file counts as off.
  if (!entry.open(QIODevice::ReadOnly)) return false;
  // A session skips an entry that says Hidden=true.
  for (const QByteArray& line : entry.readAll().split('\n'))
    if (line.trimmed() == "Hidden=true") return false;
  return true;
}

bool SetEnabled(bool on, QString* error) {
  QString path = EntryPath();
  if (!on) {
    // A file that is already absent counts as success.
    if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
    *error = QString(text::kAutostartFailed).arg(path);
    return false;
  }
  // QSaveFile replaces the file only on commit, so a failed write leaves the old entry. mkpath
  // creates the autostart directory first.
  QSaveFile entry(path);
  if (!QDir().mkpath(QFileInfo(path).path()) || !entry.open(QIODevice::WriteOnly) ||
      entry.write(text::kAutostartEntry) < 0 || !entry.commit()) {
    *error = QString(text::kAutostartFailed).arg(path);
    return false;
  }
  return true;
}

}  // namespace autostart
