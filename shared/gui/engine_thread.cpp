/*
 * Runs queued calls on one worker thread. Run appends a wrapped call under the mutex, and Loop
 * takes the calls one by one with the lock released while each runs. Each answer is queued back to
 * m_Here on the window's thread. m_Waiting counts a call from Run until its answer event has been
 * handled.
 */
#include "shared/gui/engine_thread.h"

#include <QPointer>
#include <memory>

// m_Thread is declared last, so the mutex, queue and m_Here already exist when Loop starts.
CEngineThread::CEngineThread() : m_Thread([this] { Loop(); }) {}

CEngineThread::~CEngineThread() {
  {
    std::lock_guard lock(m_Mutex);
    m_Stop = true;
  }
  m_Wake.notify_all();
  m_Thread.join();
}

void CEngineThread::Run(QObject* context, std::function<Answer()> call) {
  ++m_Waiting;
  // The guard is made and read on the window's thread only; the engine
  // thread merely carries it.
  auto alive = std::make_shared<QPointer<QObject>>(context);
  {
    std::lock_guard lock(m_Mutex);
    m_Calls.push_back([this, alive = std::move(alive), call = std::move(call)] {
      Answer answer = call();
      // m_Here outlives this thread's last call: the destructor joins it.
      QMetaObject::invokeMethod(
          &m_Here,
          [this, alive, answer = std::move(answer)] {
            // This runs even when the answer is empty or its window is gone, so Busy returns to
            // false for every delivered call.
            --m_Waiting;
            if (*alive && answer) answer();
          },
          Qt::QueuedConnection);
    });
  }
  m_Wake.notify_all();
}

void CEngineThread::Finish() {
  std::unique_lock lock(m_Mutex);
  m_Done.wait(lock, [this] { return m_Calls.empty() && !m_Running; });
}

void CEngineThread::Loop() {
  std::unique_lock lock(m_Mutex);
  for (;;) {
    m_Wake.wait(lock, [this] { return m_Stop || !m_Calls.empty(); });
    // Stop is tested before the queue, so calls still queued at destruction never run.
    if (m_Stop) return;
    std::function<void()> call = std::move(m_Calls.front());
    m_Calls.pop_front();
    // Lets Finish keep waiting for a call that has left the queue but not yet returned.
    m_Running = true;
    lock.unlock();
    call();
    lock.lock();
    m_Running = false;
    m_Done.notify_all();
  }
}
