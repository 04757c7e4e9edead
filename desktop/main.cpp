// Quillet, the desktop client.
#include <QApplication>
#include <QSessionManager>

#include "desktop/desktop_strings.h"
#include "desktop/main_frame.h"
#include "desktop/note_engine.h"
#include "desktop/user_alerts.h"
#include "platform/kernel/machine_objects.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(text::kTitle);
  {
    std::unique_ptr<platform::MachineMutex> admin = platform::MachineMutex::Create("TeamquillAdmin");
    if (admin && !admin->TryAcquire()) {
      user_alerts::ShowMessage(nullptr, text::kAdminRunning);
      return 0;
    }
  }
  // Held until exit; a desktop whose run folder is unusable still starts.
  std::unique_ptr<platform::MachineMutex> running = platform::MachineMutex::Create("QuilletMutex");
  if (running && !running->TryAcquire()) {
    user_alerts::ShowMessage(nullptr, text::kAlreadyRunning);
    return 0;
  }
  CMainFrame frame(CreateNoteEngine);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &frame,
                   [&frame](QSessionManager&) { frame.View()->OnEndSession(); });
  frame.Start();
  return app.exec();
}
