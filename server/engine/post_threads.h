// The post threads: the workers that deliver posted notes, started once with
// the service and stopped with it. A post is refused as too busy while more
// than three run, so a worker is always free for a post that is let in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CPostThreads {
 public:
  static constexpr int kMaxRunning = 3;
  static constexpr int kWorkers = kMaxRunning + 1;

  ~CPostThreads() { StopAll(); }

  // Starts the workers. False if one cannot be started; StopAll ends those
  // that were.
  bool StartWorkers();
  // Posts handed over that have not yet finished.
  int CountRunning();
  // Counts a post as running unless more than kMaxRunning run already, the
  // workers are not running or StopAll was called; false then (too busy).
  bool Admit();
  // An admitted post that will not be delivered after all.
  void Withdraw();
  // Hands an admitted post's delivery to a free worker.
  void Run(std::function<void()> job);
  // Runs an admitted post's delivery on the calling thread, counted as
  // running until it ends: for a delivery that never pauses, which would
  // otherwise wait for a worker to be woken.
  void RunHere(const std::function<void()>& job);
  // True once StopAll was called: delivery cuts its pauses short and ends.
  bool stopping() const { return m_bStopping; }
  // A delivery's pause: ends early once StopAll is called.
  void Pause(uint32_t ms);
  // Tells running deliveries to end and waits for them, so nothing they use
  // is freed under them.
  void StopAll();

 private:
  void Work();

  std::mutex m_cs;  // guards everything below
  std::condition_variable m_Wake;     // a job or the stop for the workers
  std::condition_variable m_Stopped;  // the stop for pauses
  std::vector<std::thread> m_Workers;
  std::deque<std::function<void()>> m_Jobs;
  int m_nRunning = 0;  // posts admitted and not yet finished
  std::atomic<bool> m_bStopping{false};  // written under m_cs
};
