// Quillet, the desktop client.
#include <QApplication>
#include <QSessionManager>
#include <optional>

#include "desktop/desktop_strings.h"
#include "desktop/main_frame.h"
#include "shared/gui/engine_objects.h"
#include "shared/gui/program_options.h"
#include "shared/gui/single_instance.h"
#include "shared/gui/user_alerts.h"
#include "quillet_version.h"

int main(int argc, char** argv) {
  // Options that the command line answers by itself end the program with their code before a
  // QApplication is made.
  if (std::optional<int> answered = AnswerProgramOptions(argc, argv, "quillet", text::kCommandLineHelp))
    return *answered;
  QApplication app(argc, argv);
  app.setApplicationName(text::kTitle);
  app.setApplicationVersion(QUILLET_VERSION);
  // Ties the windows to quillet.desktop, so the desktop shows its icon and name.
  app.setDesktopFileName("quillet");
  SingleInstance instance =
      TakeSingleInstance("QuilletMutex", "TeamquillAdmin", text::kAlreadyRunning, text::kAdminRunning);
  // A refused start shows its refusal as a warning and ends with code 0, so a second launch is not
  // reported as an error.
  if (!instance.allowed) {
    user_alerts::ShowMessage(nullptr, instance.refusal, user_alerts::Severity::kWarning);
    return 0;
  }
  CMainFrame frame(CreateNoteEngine);
  // When the session manager asks for data before logout, the view waits for its engine calls and
  // logs out; the connection ends with the frame.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &frame,
                   [&frame](QSessionManager&) { frame.View()->OnEndSession(); });
  frame.Start();
  return app.exec();
}
