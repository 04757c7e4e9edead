// quillctl's login through Quillcore: the Note object (and the Quilladmin
// object with --admin) for one command, and the texts and byte arrays that
// cross them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ctl/options.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/kernel/window_messages.h"
#include "platform/text/codepage.h"
#include "shared/com/note_interface.h"
#include "shared/com/quilladmin_interface.h"

// A BSTR of a command-line (UTF-8) text.
class Bstr : public platform::Bstr {
 public:
  explicit Bstr(const std::string& utf8) : platform::Bstr(platform::Utf8ToAnsi(utf8)) {}
};

using Bytes = platform::Variant;

// What wakes a watch: notes that arrived (from the window's receiver) and a
// stop (from SIGINT or SIGTERM). Safe from any thread.
class WatchSignal {
 public:
  void NotesArrived();
  void Stop();
  // Waits for either; true when notes arrived, false once a stop came.
  bool WaitForNotes();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool stop_ = false;
};

class Session {
 public:
  // window: where Quillcore posts the arrival of notes; signal: what a watch
  // waits on. Both must outlive the session.
  Session(platform::WindowHandle window, WatchSignal& signal) : window_(window), signal_(signal) {}
  // Logs in as o says; password: the administrator's, in clear text, when
  // o.admin. Returns 0, or the exit status after saying what failed.
  int Open(const Options& o, const std::string& password);
  // Logs out and shuts the network down, if Open got that far.
  ~Session();

  INote* note() { return note_.Get(); }
  IQuilladmin* admin() { return admin_.Get(); }
  WatchSignal& signal() { return signal_; }

 private:
  platform::WindowHandle window_;
  WatchSignal& signal_;
  platform::ComPtr<INote> note_;
  platform::ComPtr<IQuilladmin> admin_;
};
