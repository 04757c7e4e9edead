// Quilltool, the configuration dialog of a client machine's network settings.
#include <QApplication>

#include "tool/quilltool_dialog.h"
#include "tool/tool_strings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(text::kAppName);
  CQuilltoolDialog dialog;
  dialog.exec();
  return 0;
}
