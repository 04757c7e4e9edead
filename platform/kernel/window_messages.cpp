#include "platform/kernel/window_messages.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace platform {
namespace {

std::shared_mutex g_mu;  // posts share it; changes to the table take it alone
WindowHandle g_next = 1;
std::map<WindowHandle, WindowReceiver>& Windows() {
  static auto* windows = new std::map<WindowHandle, WindowReceiver>;
  return *windows;
}

}  // namespace

WindowHandle RegisterWindowReceiver(WindowReceiver receiver) {
  std::unique_lock lock(g_mu);
  WindowHandle handle = g_next++;
  Windows()[handle] = std::move(receiver);
  return handle;
}

void UnregisterWindowReceiver(WindowHandle window) {
  std::unique_lock lock(g_mu);
  Windows().erase(window);
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_lock lock(g_mu);
  auto it = Windows().find(window);
  if (it == Windows().end()) return false;
  it->second(message, wParam, lParam);
  return true;
}

}  // namespace platform
