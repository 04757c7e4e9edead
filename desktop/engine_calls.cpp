#include "desktop/engine_calls.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace engine_calls {
namespace {

class CEngineThread {
 public:
  CEngineThread() : m_Thread([this] { Loop(); }) {}
  ~CEngineThread() {
    {
      std::lock_guard lock(m_Mutex);
      m_Stop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
  }

  void Add(std::function<void()> call) {
    {
      std::lock_guard lock(m_Mutex);
      m_Calls.push_back(std::move(call));
    }
    m_Wake.notify_all();
  }

  void Finish() {
    std::unique_lock lock(m_Mutex);
    m_Done.wait(lock, [this] { return m_Calls.empty() && !m_Busy; });
  }

  // Calls asked and continuations not yet run (or dropped).
  std::atomic<int> outstanding{0};

 private:
  void Loop() {
    std::unique_lock lock(m_Mutex);
    for (;;) {
      m_Wake.wait(lock, [this] { return m_Stop || !m_Calls.empty(); });
      if (m_Stop) return;
      std::function<void()> call = std::move(m_Calls.front());
      m_Calls.pop_front();
      m_Busy = true;
      lock.unlock();
      call();
      lock.lock();
      m_Busy = false;
      m_Done.notify_all();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_Wake, m_Done;
  std::deque<std::function<void()>> m_Calls;
  bool m_Busy = false, m_Stop = false;
  std::thread m_Thread;
};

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

void Run(QObject* context, std::function<Continuation()> work) {
  CEngineThread& thread = Thread();
  ++thread.outstanding;
  // The guard is made and read on the GUI thread only; the engine thread
  // merely carries it.
  auto alive = std::make_shared<QPointer<QObject>>(context);
  thread.Add([&thread, alive = std::move(alive), work = std::move(work)] {
    Continuation then = work();
    QMetaObject::invokeMethod(
        qApp,
        [&thread, alive, then = std::move(then)] {
          --thread.outstanding;
          if (*alive && then) then();
        },
        Qt::QueuedConnection);
  });
}

void Finish() {
  if (g_Thread) g_Thread->Finish();
}

bool Idle() { return !g_Thread || g_Thread->outstanding == 0; }

}  // namespace engine_calls
