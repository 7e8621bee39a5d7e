// The window layer's state, for its own files and for the test support
// library (which sets the pacing, the frame observer, the refresh-rate
// stand-in and reads the back buffer through it).
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
  bool sdl_up = false;
  bool focus_always = false;  // drivers with no window manager to give focus
  std::thread::id window_thread;
  std::string start_dir;
  InstanceLock instance;

  std::unique_ptr<SDL_Window, SdlWindowDeleter> window;
  std::unique_ptr<SDL_Cursor, SdlCursorDeleter> cursor;
  SDL_DisplayMode desktop{};

  TrackedArray<std::uint8_t> back_pixels;
  Surface back;
  bool back_clear_pending = false;
  Surface front;
  int draw_target = kDrawTargetFrontBuffer;

  bool paced = true;
  int refresh_display = -1;  // the display whose refresh rate paces frames
  std::int64_t refresh_ns = 1'000'000'000 / kFallbackRefreshHz;
  RefreshRateQuery refresh_query;  // tests; SDL's current mode otherwise
  std::int64_t vblank_anchor_ns = 0;
  FrameObserver observer;

  std::thread upkeep;
  std::mutex upkeep_mutex;
  std::condition_variable upkeep_wake;
  bool upkeep_stop = false;
};

PlatformState& ThePlatformState();

}  // namespace kit
