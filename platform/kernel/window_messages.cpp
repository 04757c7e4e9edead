#include "platform/kernel/window_messages.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <shared_mutex>

namespace platform {
namespace {

struct WindowTable {
  std::shared_mutex mu;  // posts share it; changes to the table take it alone
  WindowHandle next = 1;
  std::map<WindowHandle, WindowReceiver> windows;
};

}  // namespace
}  // namespace platform

// A program and each COM library it loads carry their own copy of this
// layer, yet a handle the program registers must reach the window when a
// library posts to it: every copy uses the table of the program, which
// exports this function (the libraries export only their entry points).
extern "C" __attribute__((visibility("default"))) void* QuilletWindowTable() {
  static auto* table = new platform::WindowTable;
  return table;
}

namespace platform {
namespace {

WindowTable& Table() {
  static WindowTable* table = [] {
    auto program = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "QuilletWindowTable"));
    return static_cast<WindowTable*>(program ? program() : QuilletWindowTable());
  }();
  return *table;
}

}  // namespace

WindowHandle RegisterWindowReceiver(WindowReceiver receiver) {
  WindowTable& t = Table();
  std::unique_lock lock(t.mu);
  WindowHandle handle = t.next++;
  t.windows[handle] = std::move(receiver);
  return handle;
}

void UnregisterWindowReceiver(WindowHandle window) {
  WindowTable& t = Table();
  std::unique_lock lock(t.mu);
  t.windows.erase(window);
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowTable& t = Table();
  std::shared_lock lock(t.mu);
  auto it = t.windows.find(window);
  if (it == t.windows.end()) return false;
  it->second(message, wParam, lParam);
  return true;
}

}  // namespace platform
