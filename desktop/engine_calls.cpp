#include "desktop/engine_calls.h"

#include <QCoreApplication>

#include "shared/gui/engine_thread.h"

namespace engine_calls {
namespace {

// Made on first use and ended with the application, before the event queue
// that continuations go to is gone; calls still waiting then are dropped.
CEngineThread* g_Thread = nullptr;

CEngineThread& Thread() {
  if (!g_Thread) {
    g_Thread = new CEngineThread;
    qAddPostRoutine([] {
      delete g_Thread;
      g_Thread = nullptr;
    });
  }
  return *g_Thread;
}

}  // namespace

void Run(QObject* context, std::function<Continuation()> work) { Thread().Run(context, std::move(work)); }

void Finish() {
  if (g_Thread) g_Thread->Finish();
}

bool Idle() { return !g_Thread || !g_Thread->Busy(); }

}  // namespace engine_calls
