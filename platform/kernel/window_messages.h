// Window handles of this process and the messages posted to them. A window
// is a receiver registered under a 32-bit handle; posting hands the message
// to the receiver on the poster's thread, so a receiver only queues what it
// gets (a Qt window as a queued event on its thread, a console program as a
// thread message) and never waits.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using WindowHandle = uint32_t;
using WindowReceiver = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// A new handle (never 0) for the receiver.
WindowHandle RegisterWindowReceiver(WindowReceiver receiver);
// Removes the window; returns once no post to it is still running.
void UnregisterWindowReceiver(WindowHandle window);
// False when there is no such window.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
