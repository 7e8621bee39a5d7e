// A window system the test scripts: whether the window is active, what
// happens at each wait for messages (focus returning, a close request), the
// window lost to another program, a fatal failure. Installed with
// kit::UseWindowSystem (kit_test_hooks.h) before InitPlatform, on any SDL
// driver (the offscreen one in the unit tier): the kit's pump, inactive
// wait and trouble handling then run against the script.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/kit_settings.h"
#include "platform/window_system.h"

namespace kit {

struct WindowScript {
  std::atomic<bool> active = true;
  std::atomic<bool> lost = false;
  // Whether the window system says messages may have come (when not, a
  // pass of the pump may leave SDL's sources unread).
  std::atomic<bool> messages_may_wait = true;
  // Waits for messages so far (the inactive wait's sleeps).
  std::atomic<int> waits = 0;
  // Looks for a change of the screen's mode so far.
  std::atomic<int> screen_looks = 0;
  // Run at each wait, on the window's thread under the call lock; empty:
  // the window becomes active again.
  std::function<void(WindowScript&)> on_wait;
  // Handed out once as the window system's fatal reason.
  std::mutex mutex;
  std::string fatal;
  // Asks for the window to be closed, as its close button does.
  static void RequestClose();
};

// The maker for kit::UseWindowSystem. No threads (so no upkeep thread takes
// the call lock behind a test's back), focus reported through the script.
WindowSystemMaker ScriptedWindowSystem(std::shared_ptr<WindowScript> script);

}  // namespace kit
