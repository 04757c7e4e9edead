// Quillet, the desktop client.
#include <QApplication>
#include <QSessionManager>

#include "desktop/desktop_strings.h"
#include "desktop/main_frame.h"
#include "shared/gui/engine_objects.h"
#include "shared/gui/single_instance.h"
#include "shared/gui/user_alerts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(text::kTitle);
  SingleInstance instance =
      TakeSingleInstance("QuilletMutex", "TeamquillAdmin", text::kAlreadyRunning, text::kAdminRunning);
  if (!instance.allowed) {
    user_alerts::ShowMessage(nullptr, instance.refusal, user_alerts::Severity::kWarning);
    return 0;
  }
  CMainFrame frame(CreateNoteEngine);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &frame,
                   [&frame](QSessionManager&) { frame.View()->OnEndSession(); });
  frame.Start();
  return app.exec();
}
