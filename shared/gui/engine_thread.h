// The one thread on which a window program calls Quillcore's objects whenever
// a call may wait on the network, so that its windows never wait with it.
// Calls run one at a time, in the order given, so each object is used by one
// thread at a time. What a call returns then runs on the window's thread,
// and only while the window that asked still exists.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CEngineThread {
 public:
  using Answer = std::function<void()>;

  // REQUIRES: made on the window's thread, with a QCoreApplication.
  CEngineThread();
  // Waits for the call that runs; calls not yet started never run, and no
  // answer is delivered afterwards.
  ~CEngineThread();
  CEngineThread(const CEngineThread&) = delete;
  CEngineThread& operator=(const CEngineThread&) = delete;

  // Runs call on the engine thread; the answer it returns (may be empty)
  // then runs on the window's thread, unless context is gone by then. call
  // must not touch widgets. REQUIRES: called on the window's thread.
  void Run(QObject* context, std::function<Answer()> call);

  // Blocks until every call given so far has returned; answers still to come
  // are left in the event queue.
  void Finish();

  // Whether a call given to Run has not yet delivered (or dropped) its answer.
  bool Busy() const { return m_Waiting > 0; }

 private:
  void Loop();

  std::mutex m_Mutex;
  std::condition_variable m_Wake, m_Done;
  std::deque<std::function<void()>> m_Calls;
  bool m_Running = false, m_Stop = false;
  std::atomic<int> m_Waiting{0};
  QObject m_Here;  // lives on the window's thread: what answers are queued to
  std::thread m_Thread;
};
