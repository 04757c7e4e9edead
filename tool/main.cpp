// Quilltool, the configuration dialog of a client machine's network settings.
#include <QApplication>
#include <QCommandLineParser>

#include "tool/quilltool_dialog.h"
#include "tool/tool_strings.h"
#include "quillet_version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(text::kAppName);
  app.setApplicationVersion(QUILLET_VERSION);
  QCommandLineParser arguments;
  arguments.addHelpOption();
  arguments.addVersionOption();
  arguments.process(app);
  CQuilltoolDialog dialog;
  dialog.exec();
  return 0;
}
