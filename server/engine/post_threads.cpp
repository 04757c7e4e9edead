#include "server/engine/post_threads.h"

#include <system_error>

void CPostThreads::Reap() {
  for (auto it = m_slots.begin(); it != m_slots.end();) {
    if (*it->done) {
      it->thread.join();
      it = m_slots.erase(it);
    } else {
      ++it;
    }
  }
}

int CPostThreads::CountRunning() {
  std::lock_guard lock(m_cs);
  Reap();
  return static_cast<int>(m_slots.size());
}

bool CPostThreads::Start(std::function<void()> job) {
  std::lock_guard lock(m_cs);
  Reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    m_slots.push_back({std::thread([job = std::move(job), done] {
                         job();
                         *done = true;
                       }),
                       done});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CPostThreads::StopAll() {
  m_bStopping = true;
  std::vector<Slot> slots;
  {
    std::lock_guard lock(m_cs);
    slots.swap(m_slots);
  }
  for (Slot& slot : slots) slot.thread.join();
}
