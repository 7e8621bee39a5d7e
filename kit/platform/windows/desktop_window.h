// The game's window on the Windows desktop, around SDL's windows driver:
// the window class named after the program, DPI awareness, the input
// method and the vertical-blank wait (the decisions are in
// desktop.h). Used by the Windows window system and its
// preflight (windows_window_system.cpp): the preflight holds a
// DesktopSession from before SDL's video starts until it has started (or
// failed to); the window system holds a DesktopWindow while it is attached
// to the game's window.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/windows/desktop.h"

namespace kit {

// Per-monitor DPI awareness declared and the window class registered with
// SDL, which makes its windows of that class from then on.
class DesktopSession {
 public:
  DesktopSession() = default;
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  // Gives up this side's hold on the window class: SDL's windows driver,
  // when its video started, holds it too and unregisters it when its video
  // stops; otherwise it goes now.
  ~DesktopSession();

  // Declares the awareness and registers the class `name`. False when the
  // class could not be registered (logged).
  bool Begin(const char* name);

 private:
  bool class_registered_ = false;
};

// The game's window while the window system is attached to it: the input
// method off from the start and whenever the window gains the focus, on
// again when this goes (before the window is destroyed); its DPI awareness
// logged; the vertical-blank wait chosen with the first frame and again
// when the refresh period changes (another display, another mode).
class DesktopWindow {
 public:
  explicit DesktopWindow(WindowHandle window);
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;
  ~DesktopWindow();

  void FocusGained();
  // True when it waited for the real vertical blank of a display refreshing
  // every `refresh_ns`; false when the caller must wait on its timer. The
  // choice between the two is logged when it is made.
  bool WaitForVerticalBlank(std::int64_t refresh_ns);

 private:
  WindowHandle window_;
  std::optional<VerticalBlankWait> vblank_;
  std::int64_t vblank_refresh_ns_ = 0;
};

class WindowSystem;
// Attaches `system`, the Windows window system, to `window` as Attach does
// to SDL's window (tests: no window of the system's is made). False for
// another window system.
bool AttachWindowsWindowSystem(WindowSystem& system, WindowHandle window);

// Tests put a stand-in for the system's calls (null: the system's own). It
// applies to sessions and windows made from then on.
void SetDesktopCallsForTesting(DesktopCalls* calls);

}  // namespace kit
