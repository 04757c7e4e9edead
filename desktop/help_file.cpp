/*
 * Opens the help file beside the executable through the desktop's URL handler; a nonzero topic
 * becomes the URL fragment, e.g. topic 4097 gives "#4097".
 */
#include "desktop/help_file.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "desktop/desktop_strings.h"

void OpenHelp(int topic) {
  QFileInfo file(QCoreApplication::applicationDirPath() + "/" + text::kHelpFile);
  if (!file.exists()) return;
  QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
  if (topic != 0) url.setFragment(QString::number(topic));
  QDesktopServices::openUrl(url);
}
