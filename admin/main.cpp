// Quilladmin, the administration program of Quillet.
#include <QApplication>
#include <optional>

#include "admin/admin_frame.h"
#include "admin/admin_strings.h"
#include "shared/gui/engine_objects.h"
#include "shared/gui/program_icon.h"
#include "shared/gui/program_options.h"
#include "shared/gui/single_instance.h"
#include "shared/gui/user_alerts.h"
#include "quillet_version.h"

int main(int argc, char** argv) {
  // Options are answered before QApplication exists, and the program then ends with the returned
  // code.
  if (std::optional<int> answered = AnswerProgramOptions(argc, argv, "quilladmin", text::kCommandLineHelp))
    return *answered;
  QApplication app(argc, argv);
  app.setApplicationName(text::kTitle);
  app.setApplicationVersion(QUILLET_VERSION);
  app.setWindowIcon(ProgramIcon("quilladmin"));
  // A second copy shows the refusal and exits with 0 without building the window.
  SingleInstance instance =
      TakeSingleInstance("TeamquillAdmin", "QuilletMutex", text::kAlreadyRunning, text::kDesktopRunning);
  if (!instance.allowed) {
    user_alerts::ShowMessage(nullptr, instance.refusal, user_alerts::Severity::kWarning);
    return 0;
  }
  CAdminFrame frame({CreateNoteEngine, CreateQuilladminEngine, CAdminFrame::AskPassword});
  frame.show();
  // When Start fails the program exits with 0 and never enters the event loop.
  if (!frame.Start()) return 0;
  return app.exec();
}
