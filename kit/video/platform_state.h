// The window layer's state. What a run knows of its display (RunState) is
// the Kit's (kit_state.h) and goes with it; what a program chooses for its
// runs is in KitSettings (kit_settings.h). Only the lifecycle flags below
// live outside both, because they must outlive a run: the pump answers -1
// after EndPlatform until the next start, and a public operation made while
// the platform closes must not start a module again.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/app_log.h"
#include "core/surface.h"
#include "video/kit_settings.h"
#include "video/window_checks.h"
#include <actionkit.h>

namespace kit {

constexpr int kFallbackRefreshHz = 60;
constexpr std::int64_t kFallbackRefreshNs = 1'000'000'000 / kFallbackRefreshHz;

struct SdlWindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct SdlCursorDeleter {
  void operator()(SDL_Cursor* cursor) const { SDL_FreeCursor(cursor); }
};

// What a started platform knows of its window's thread, the desktop, the
// draw target and the display's refresh. Made with the Kit, so every start
// begins from these values.
struct RunState {
  std::thread::id window_thread;
  SDL_DisplayMode desktop{};
  int draw_target = kDrawTargetFrontBuffer;
  int refresh_display = -1;  // the display whose refresh rate paces frames
  std::int64_t refresh_ns = kFallbackRefreshNs;
  std::int64_t vblank_anchor_ns = 0;  // the kit's own pacing grid starts here
};

// The platform's lifecycle, from the first start for the rest of the
// process. Atomic where the pump on another thread or a signal's aftermath
// reads them.
struct Lifecycle {
  bool started = false;
  std::atomic<bool> closing = false;  // the run is being released
  std::atomic<bool> ended = false;  // window gone or quit taken: pump says -1
  std::atomic<bool> told_off_thread = false;  // the pump called off the window's thread was logged

  // Back to a process that never started the platform (tests).
  void Reset() {
    started = false;
    closing = false;
    ended = false;
    told_off_thread = false;
  }
};

Lifecycle& TheLifecycle();

}  // namespace kit
