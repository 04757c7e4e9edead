/*
 * Runs engine calls on a dedicated QThread and brings their answers back to m_Here's thread. Run
 * queues the call to m_There, which lives on the worker thread. What the call returns is then
 * queued to m_Here and runs there. m_Waiting counts calls that have been queued but not yet
 * answered.
 */
#include "admin/engine_worker.h"

CEngineWorker::CEngineWorker() : m_There(new QObject) {
  m_Thread.setObjectName("engine calls");
  m_There->moveToThread(&m_Thread);
  m_Thread.start();
}

CEngineWorker::~CEngineWorker() {
  m_Thread.quit();
  m_Thread.wait();
  delete m_There;
}

void CEngineWorker::Run(QObject* context, std::function<std::function<void()>()> call) {
  ++m_Waiting;
  QMetaObject::invokeMethod(
      m_There,
      [this, context = QPointer<QObject>(context), call = std::move(call)] {
        std::function<void()> answer = call();
        // m_Here outlives this thread's last call: the destructor waits for it.
        QMetaObject::invokeMethod(
            &m_Here,
            [this, context, answer = std::move(answer)] {
              --m_Waiting;
              // context is a QPointer, so the answer is dropped if the object is gone, while
              // m_Waiting still drops.
              if (context && answer) answer();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}
