/*
 * Adds every size folder's PNG of that name from the built-in resources as the fallback, then
 * prefers the theme's icon of the same name.
 */
#include "shared/gui/program_icon.h"

#include <QDir>
#include <QFile>

QIcon ProgramIcon(const QString& name) {
  QIcon built_in;
  const QDir sizes(":/icons/hicolor");
  for (const QString& size : sizes.entryList(QDir::Dirs)) {
    const QString file = sizes.filePath(size + "/apps/" + name + ".png");
    if (QFile::exists(file)) built_in.addFile(file);
  }
  return QIcon::fromTheme(name, built_in);
}
