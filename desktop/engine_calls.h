// The desktop's calls to Quillcore that may wait on the network (login, lists,
// subscriptions, preferences, posting) run on one engine thread
// (shared/gui/engine_thread.h) for the whole program, in the order they were
// asked, so the windows never wait for a server. Each call hands back what
// the window does with its result; that runs on the window's thread, and
// only while the window that asked still exists.
#pragma once

#include <QObject>
#include <functional>

#include "shared/gui/engine_thread.h"

namespace engine_calls {

using Continuation = CEngineThread::Answer;

// Runs work on the engine thread; the continuation it returns (may be empty)
// runs on the GUI thread if context is still alive then. work must not touch
// widgets. REQUIRES: called on the GUI thread, with a QApplication.
void Run(QObject* context, std::function<Continuation()> work);

// Blocks until every call asked so far has returned; continuations still to
// come are left in the event queue. For shutting down the engine object.
void Finish();

// True when no call is waiting or running and no continuation is still to run.
bool Idle();

}  // namespace engine_calls
