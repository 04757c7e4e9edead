// The engine thread as both window programs use it: calls in order off the
// window's thread, answers back on it, and what happens to either when the
// window or the thread goes away first.
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "shared/gui/engine_thread.h"

class EngineThreadTest : public QObject {
  Q_OBJECT

 private slots:
  void callsRunInOrderOffTheWindowThreadAndAnswerOnIt() {
    CEngineThread engine;
    QObject window;
    std::vector<int> called, answered;
    std::atomic<bool> off_window_thread{true};
    QThread* window_thread = QThread::currentThread();
    for (int i = 0; i < 3; ++i)
      engine.Run(&window, [&, i]() -> CEngineThread::Answer {
        if (QThread::currentThread() == window_thread) off_window_thread = false;
        called.push_back(i);
        if (i == 1) return {};  // no answer wanted
        return [&, i] {
          QCOMPARE(QThread::currentThread(), window_thread);
          answered.push_back(i);
        };
      });
    QVERIFY(engine.Busy());
    engine.Finish();
    QCOMPARE(called, (std::vector<int>{0, 1, 2}));
    QVERIFY(answered.empty());  // not before the window's thread takes its events
    QTRY_VERIFY(!engine.Busy());
    QCOMPARE(answered, (std::vector<int>{0, 2}));
    QVERIFY(off_window_thread);
  }

  void anAnswerForAWindowThatIsGoneIsDropped() {
    CEngineThread engine;
    auto window = std::make_unique<QObject>();
    bool answered = false;
    engine.Run(window.get(), [&]() -> CEngineThread::Answer { return [&] { answered = true; }; });
    engine.Finish();
    window.reset();
    QTRY_VERIFY(!engine.Busy());
    QVERIFY(!answered);
  }

  // Its answers go with it: none runs on a window after the thread that
  // carried it has ended.
  void anAnswerNotTakenWhenTheThreadEndsIsDropped() {
    QObject window;
    bool answered = false;
    {
      CEngineThread engine;
      engine.Run(&window, [&]() -> CEngineThread::Answer { return [&] { answered = true; }; });
      engine.Finish();
    }
    QCoreApplication::processEvents();
    QVERIFY(!answered);
  }
};

QTEST_GUILESS_MAIN(EngineThreadTest)
#include "engine_thread_test.moc"
