// Quilltool, the configuration dialog of a client machine's network settings.
#include <QApplication>
#include <optional>

#include "shared/gui/program_options.h"
#include "tool/quilltool_dialog.h"
#include "tool/tool_strings.h"
#include "quillet_version.h"

int main(int argc, char** argv) {
  // Program options are answered before any QApplication exists, so --version and --help never
  // need a display.
  if (std::optional<int> answered = AnswerProgramOptions(argc, argv, "quilltool", text::kCommandLineHelp))
    return *answered;
  QApplication app(argc, argv);
  app.setApplicationName(text::kAppName);
  app.setApplicationVersion(QUILLET_VERSION);
  CQuilltoolDialog dialog;
  // The dialog's result is not looked at: the exit code is 0 after OK or Cancel alike.
  dialog.exec();
  return 0;
}
