// The post-thread table: the delivery threads of posted notes that are still
// running. A post is refused as too busy while more than three run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPostThreads {
 public:
  static constexpr int kMaxRunning = 3;

  ~CPostThreads() { StopAll(); }

  // Threads recorded that have not yet finished.
  int CountRunning();
  // Starts and records a delivery thread. False if it cannot be started.
  bool Start(std::function<void()> job);
  // True once StopAll was called: delivery cuts its pauses short and ends.
  bool stopping() const { return m_bStopping; }
  // Tells running deliveries to end and waits for them, so nothing they use
  // is freed under them.
  void StopAll();

 private:
  struct Slot {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Reap();  // REQUIRES: m_cs held

  std::mutex m_cs;
  std::vector<Slot> m_slots;
  std::atomic<bool> m_bStopping{false};
};
