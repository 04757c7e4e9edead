// The one thread on which Quilladmin calls Quillcore's objects whenever the
// call may wait on the network, so that the window never waits with it.
// Calls run one at a time, in the order given; the window makes no call of
// its own while one runs, so each object is used by one thread at a time.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>

class CEngineWorker {
 public:
  CEngineWorker();
  // Waits for the call that runs; calls not yet started never run, and no
  // answer is delivered afterwards.
  ~CEngineWorker();
  CEngineWorker(const CEngineWorker&) = delete;
  CEngineWorker& operator=(const CEngineWorker&) = delete;

  // Runs call on the worker thread; what it returns then runs on the
  // window's thread, unless context is gone by then.
  void Run(QObject* context, std::function<std::function<void()>()> call);

  // Whether a call given to Run has not yet delivered its answer.
  bool Busy() const { return m_Waiting > 0; }

 private:
  QThread m_Thread;
  QObject* m_There;  // lives on m_Thread: what its calls are queued to
  QObject m_Here;    // lives on the window's thread: what answers are queued to
  int m_Waiting = 0;
};
