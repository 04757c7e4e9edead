/*
 * Holds the login that every quillctl command runs through, plus the signal a watch waits on. Open
 * creates the Note object, starts its network, and logs in. After a settings change it shuts down,
 * starts again and logs in once more. With --admin it then creates the Quilladmin object on top of
 * the Note object. The destructor logs out and shuts down only when a Note object exists.
 * WatchSignal keeps a count and a stop flag under one mutex, which the receiver and control
 * threads set and WaitForNotes consumes.
 */
#include "ctl/session.h"

#include <cstdio>

#include "ctl/failure_text.h"
#include "platform/com/activation.h"
#include "platform/text/codepage.h"
#include "quillet_version.h"
#include "shared/crypto/password_cipher.h"
#include "shared/quillcore_ids.h"

using platform::FAILED;
using platform::HRESULT;

void WatchSignal::NotesArrived() {
  std::lock_guard lock(mu_);
  // The count only needs to be nonzero: WaitForNotes clears it, so several arrivals between two
  // waits wake a watch once.
  ++waiting_;
  cv_.notify_all();
}

void WatchSignal::Stop() {
  std::lock_guard lock(mu_);
  stop_ = true;
  cv_.notify_all();
}

bool WatchSignal::WaitForNotes() {
  std::unique_lock lock(mu_);
  // The predicate also catches arrivals or a stop that came before the wait began, and it ignores
  // spurious wakeups.
  cv_.wait(lock, [this] { return waiting_ > 0 || stop_; });
  // A stop beats pending notes and is never cleared, so every later wait returns false at once.
  if (stop_) return false;
  waiting_ = 0;
  return true;
}

int Session::Open(const Options& o, const std::string& password) {
  HRESULT hr = platform::CoCreateInstance(platform::GuidOf(kClsidNote), nullptr, platform::CLSCTX_INPROC_SERVER,
                                          INote::kIid, reinterpret_cast<void**>(note_.Receive()));
  if (FAILED(hr)) {
    // Any failure to create the object is reported as a missing registration.
    std::fprintf(stderr, "quillctl: Quillcore is not registered here; run 'quillreg regsvr libquillcore.so'\n");
    return kExitFailed;
  }
  Bstr version(QUILLET_VERSION), log(o.log);
  // An empty --log passes null rather than an empty string.
  hr = note_->InitNotes(window_, version.get(), o.log.empty() ? nullptr : log.get(), o.verbose, o.multicast);
  if (FAILED(hr)) return ReportFailure("starting the network", hr);
  Bstr machine(o.machine), user(o.user);
  // Only --admin sends the encrypted password; otherwise Login gets null and the empty text goes
  // unused.
  Bstr pw(platform::AnsiToUtf8(o.admin ? EncryptPassword(password) : ""));
  int32_t status = 0;
  hr = note_->Login(machine.get(), user.get(), o.admin ? pw.get() : nullptr, o.admin, &status);
  // The restart is tried once. The second InitNotes result is not checked, and the second Login's
  // hr decides, so a repeat of the same status reaches DescribeLoginFailure.
  if (FAILED(hr) && status == kLoginServerSettingsChanged) {  // settings stored: start again
                                                              // with them
    note_->ShutdownNotes();
    note_->InitNotes(window_, version.get(), o.log.empty() ? nullptr : log.get(), o.verbose, o.multicast);
    hr = note_->Login(machine.get(), user.get(), o.admin ? pw.get() : nullptr, o.admin, &status);
  }
  if (FAILED(hr)) {
    // The name reads user/machine, the same form as "ann/pc1" in the tests.
    Failure failure = DescribeLoginFailure(hr, status, o.user + "/" + o.machine);
    std::fprintf(stderr, "quillctl: %s\n", failure.message.c_str());
    return failure.exit_status;
  }
  if (o.admin) {
    hr = platform::CoCreateInstance(platform::GuidOf(kClsidQuilladmin), nullptr, platform::CLSCTX_INPROC_SERVER,
                                    IQuilladmin::kIid, reinterpret_cast<void**>(admin_.Receive()));
    // The || short-circuits, so InitAdmin is not called when creation failed.
    if (FAILED(hr) || FAILED(admin_->InitAdmin(note_.Get()))) return ReportFailure("administration", hr);
  }
  return 0;
}

Session::~Session() {
  // note_ is null only when creation failed; otherwise the session logs out even after a failed
  // Login.
  if (note_) {
    note_->Logout();
    note_->ShutdownNotes();
  }
}
