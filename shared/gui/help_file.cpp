/*
 * Looks for the file in the program's own folder and does nothing if it is absent. A nonzero topic
 * becomes the URL fragment, so topic 12 ends in "#12".
 */
#include "shared/gui/help_file.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void OpenHelp(const char* file_name, int topic) {
  QFileInfo file(QCoreApplication::applicationDirPath() + "/" + file_name);
  if (!file.exists()) return;
  QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
  if (topic != 0) url.setFragment(QString::number(topic));
  QDesktopServices::openUrl(url);
}
