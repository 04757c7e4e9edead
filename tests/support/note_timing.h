// Benchmark support: times notes from a Quillcore's BroadcastNote to the
// note-arrival message of the receiving Quillcore in this process, and sums
// samples up as min, median and p99. The engine's window table is
// process-wide, so one NoteTimer serves the whole process.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/note.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"
#include "platform/net/ipv4.h"
#include "shared/crypto/password_cipher.h"
#include "shared/wire/request.h"
#include "tests/support/client_machine.h"

namespace quillet::testing {

struct Figures {
  double min, median, p99;
};

inline Figures Summarise(std::vector<double> us) {
  if (us.empty()) return {0, 0, 0};
  std::sort(us.begin(), us.end());
  return {us.front(), us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

class NoteTimer {
 public:
  using Clock = std::chrono::steady_clock;
  // Where a sample starts: BroadcastNote's call (the whole post) or its
  // return (the delivery alone; the server answers a post first, so a note
  // can arrive before the return and such times are negative).
  enum class From { kCall, kReturn };

  NoteTimer() {
    instance_ = this;
    window_ = platform::RegisterWindowReceiver([](uint32_t message, uintptr_t, intptr_t) {
      if (message != kNoteArrivalMessage) return;
      std::lock_guard lock(instance_->mu_);
      instance_->arrived_ = Clock::now();
      ++instance_->arrivals_;
      instance_->cv_.notify_all();
    });
  }
  ~NoteTimer() {
    platform::UnregisterWindowReceiver(window_);
    instance_ = nullptr;
  }
  NoteTimer(const NoteTimer&) = delete;
  NoteTimer& operator=(const NoteTimer&) = delete;

  platform::WindowHandle window() const { return window_; }

  // Logs `user` in (on the machine the process stands for, at `address`)
  // and subscribes it to `group`, which the administrator adds first. False,
  // with the reason on standard error, when there is no server to ask.
  static bool JoinWithGroup(CNote* note, platform::WindowHandle window, const std::string& user, uint32_t address,
                            const std::string& server_machine, const std::string& group) {
    platform::Bstr version("1.0"), name(user), group_name(group);
    note->InitNotes(window, version.get(), nullptr, 0, 1);
    int32_t status = 0;
    note->Login(name.get(), name.get(), nullptr, 0, &status);
    uint32_t code = 0;
    bool ok = false;
    if (platform::ComPtr<INoteServer> server = note->ServerObject()) {
      ClientMachine admin = TestClientMachine("Administrator", server_machine, address, EncryptPassword("Vesta"));
      ClientConfig config;
      uint32_t admin_session = 0;
      server->Login(&admin, 1, &config, &code, &admin_session);
      TeamquillName added;
      added.set_szNoteGroupName(group);
      server->AddGroup(&admin, admin_session, &added, &code);
      if (code != kNsGroupAdded) std::fprintf(stderr, "adding the group: %u\n", code);
      note->GroupSubscribe(group_name.get(), &code);
      ok = true;
    } else {
      std::fprintf(stderr, "no server object after the login (status %d)\n", status);
    }
    return ok;
  }

  // Posts `samples` notes to `to` and times each from `from` to its arrival
  // in the cache; a note that does not arrive within 5 s is left out.
  std::vector<double> TimeNotes(CNote* note, const AddressEntry& to, int samples, From from) {
    std::vector<double> us;
    for (int i = 0; i < samples; ++i) {
      NoteRecord record;
      record.set_text("latency " + std::to_string(i));
      platform::Variant n(record.bytes()), a(to.bytes());
      int before;
      {
        std::lock_guard lock(mu_);
        before = arrivals_;
      }
      uint32_t code = 0;
      Clock::time_point called = Clock::now();
      note->BroadcastNote(n.get(), a.get(), 1, 51, &code);
      Clock::time_point start = from == From::kCall ? called : Clock::now();
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return arrivals_ > before; })) continue;
      us.push_back(std::chrono::duration<double, std::micro>(arrived_ - start).count());
      lock.unlock();
      platform::Variant taken;
      uint32_t count = 0;
      note->GetNotes(taken.get(), &count);
    }
    return us;
  }

  // Logs `user` in again and takes the notes as a program does at each
  // arrival message, until `count` notes whose text starts with `prefix`
  // have come; the time from the login's call to the last of them, in ms,
  // or a negative time when they did not all come within a minute.
  double TimeBacklog(CNote* note, const std::string& user, const std::string& prefix, int count) {
    platform::Bstr name(user);
    int32_t status = 0;
    const Clock::time_point called = Clock::now();
    note->Login(name.get(), name.get(), nullptr, 0, &status);
    int taken = 0, seen = 0;
    while (taken < count && Clock::now() < called + std::chrono::minutes(1)) {
      {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return arrivals_ > seen; });
        seen = arrivals_;
      }
      platform::Variant notes;
      uint32_t n = 0;
      note->GetNotes(notes.get(), &n);
      const std::vector<uint8_t> bytes = notes.bytes();
      for (const NoteRecord& r : platform::ReadRecords<NoteRecord>(bytes, n)) taken += r.text().starts_with(prefix);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - called).count();
    return taken >= count ? ms : -ms;
  }

 private:
  static inline NoteTimer* instance_ = nullptr;
  platform::WindowHandle window_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrivals_ = 0;
  Clock::time_point arrived_;
};

}  // namespace quillet::testing
