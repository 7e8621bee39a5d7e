// The window layer's flags and settings, for its own files and for the test
// support library (which sets the pacing, the frame observer and the
// refresh-rate stand-in through it). They outlive a run of the platform:
// the pump answers -1 after EndPlatform, and tests choose the pacing before
// InitPlatform. What a run holds (window, back buffer, the second-copy lock,
// SDL, the upkeep thread, the log) is owned by the Kit (kit_state.h).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/app_log.h"
#include "core/surface.h"
#include "video/window_checks.h"
#include <actionkit.h>

namespace kit {

constexpr int kFallbackRefreshHz = 60;

// Called by PresentFrame with the finished back buffer, before it is shown.
using FrameObserver = std::function<void(const Surface& frame)>;
// Stands in for the refresh rate SDL reports for the display with this
// index (-1: no window).
using RefreshRateQuery = std::function<int(int display_index)>;

struct SdlWindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct SdlCursorDeleter {
  void operator()(SDL_Cursor* cursor) const { SDL_FreeCursor(cursor); }
};

struct PlatformState {
  bool started = false;
  std::atomic<bool> closing = false;
  std::atomic<bool> ended = false;  // window gone or quit taken: pump says -1
  std::atomic<bool> told_off_thread = false;  // the pump called off the window's thread was logged
  std::thread::id window_thread;
  SDL_DisplayMode desktop{};
  int draw_target = kDrawTargetFrontBuffer;

  bool paced = true;
  int refresh_display = -1;  // the display whose refresh rate paces frames
  std::int64_t refresh_ns = 1'000'000'000 / kFallbackRefreshHz;
  RefreshRateQuery refresh_query;  // tests; SDL's current mode otherwise
  std::int64_t vblank_anchor_ns = 0;
  FrameObserver observer;
};

PlatformState& ThePlatformState();

}  // namespace kit
