// The window layer's flags, for its own files and the test support library.
// They outlive a run of the platform: the pump answers -1 after
// EndPlatform. What a run holds (window, back buffer, the second-copy lock,
// SDL, the upkeep thread, the log) is owned by the Kit (kit_state.h); what
// a program chooses for its runs is in KitSettings (kit_settings.h).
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

  int refresh_display = -1;  // the display whose refresh rate paces frames
  std::int64_t refresh_ns = 1'000'000'000 / kFallbackRefreshHz;
  std::int64_t vblank_anchor_ns = 0;
};

PlatformState& ThePlatformState();

}  // namespace kit
