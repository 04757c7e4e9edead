/*
 * Runs note deliveries on kWorkers threads fed from one job queue under m_cs. A caller first calls
 * Admit, which counts the post as running, then calls Run, RunHere or Withdraw. The count falls
 * only when the job has ended. StopAll wakes idle workers and any Pause, then joins the workers.
 */
#include "server/engine/post_threads.h"

#include <chrono>

#include "platform/kernel/start_thread.h"

bool CPostThreads::StartWorkers() {
  std::lock_guard lock(m_cs);
  m_bStopping = false;
  while (m_Workers.size() < kWorkers) {
    std::thread worker;
    // On a failed start, the workers already started stay in m_Workers for StopAll to join.
    if (!platform::StartThread(&worker, [this] { Work(); })) return false;
    m_Workers.push_back(std::move(worker));
  }
  return true;
}

void CPostThreads::Work() {
  std::unique_lock lock(m_cs);
  for (;;) {
    m_Wake.wait(lock, [this] { return m_bStopping || !m_Jobs.empty(); });
    // A post let in just before the stop is still archived and cut short.
    if (m_Jobs.empty()) return;
    std::function<void()> job = std::move(m_Jobs.front());
    m_Jobs.pop_front();
    // The job runs without m_cs held, since Pause and CountRunning take it.
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the post counts as done
    lock.lock();
    --m_nRunning;
  }
}

int CPostThreads::CountRunning() {
  std::lock_guard lock(m_cs);
  return m_nRunning;
}

bool CPostThreads::Admit() {
  std::lock_guard lock(m_cs);
  // Using > rather than >= lets a fourth post in, one for each worker.
  if (m_nRunning > kMaxRunning || m_Workers.empty() || m_bStopping) return false;
  ++m_nRunning;
  return true;
}

void CPostThreads::Withdraw() {
  std::lock_guard lock(m_cs);
  --m_nRunning;
}

void CPostThreads::Run(std::function<void()> job) {
  {
    std::lock_guard lock(m_cs);
    m_Jobs.push_back(std::move(job));
  }
  m_Wake.notify_one();
}

void CPostThreads::RunHere(const std::function<void()>& job) {
  job();
  std::lock_guard lock(m_cs);
  --m_nRunning;
}

void CPostThreads::Pause(uint32_t ms) {
  std::unique_lock lock(m_cs);
  m_Stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopping.load(); });
}

void CPostThreads::StopAll() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_cs);
    m_bStopping = true;
    // The workers are joined outside m_cs, so they can retake it to finish.
    workers.swap(m_Workers);
  }
  m_Wake.notify_all();
  m_Stopped.notify_all();
  for (std::thread& worker : workers) worker.join();
}
