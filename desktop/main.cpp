// Quillet, the desktop client.
#include <QApplication>
#include <QCommandLineParser>
#include <QSessionManager>

#include "desktop/desktop_strings.h"
#include "desktop/main_frame.h"
#include "shared/gui/engine_objects.h"
#include "shared/gui/single_instance.h"
#include "shared/gui/user_alerts.h"
#include "quillet_version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(text::kTitle);
  app.setApplicationVersion(QUILLET_VERSION);
  QCommandLineParser arguments;
  arguments.addHelpOption();
  arguments.addVersionOption();
  arguments.process(app);
  SingleInstance instance =
      TakeSingleInstance("QuilletMutex", "TeamquillAdmin", text::kAlreadyRunning, text::kAdminRunning);
  if (!instance.allowed) {
    user_alerts::ShowMessage(nullptr, instance.refusal);
    return 0;
  }
  CMainFrame frame(CreateNoteEngine);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &frame,
                   [&frame](QSessionManager&) { frame.View()->OnEndSession(); });
  frame.Start();
  return app.exec();
}
