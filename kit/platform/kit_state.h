// The one owner of what a started platform holds: made by InitPlatform,
// destroyed by EndPlatform (or a fatal failure, or a start that fails
// half-way). Destroying it first ends the modules' part in the run (the
// input module ended, the pictures freed), then releases its members in the
// opposite order of their declaration, which is the order they come to
// life: the upkeep thread stopped, the input module's devices let go, the
// window system's presentation let go (the X Present pixmaps), the window
// closed, the back buffer freed, the window system's watch stopped, SDL's
// video shut, the second-copy lock given back and, last, the log closed.
//
// Each member's release is safe on a member that was never filled in, so a
// start that fails at any step is undone by destroying the object.
//
// What must outlive a run (the pump's "ended" answer) is the Lifecycle's
// (below: what outlives the Kit), and what a program chooses for its runs is
// in KitSettings (kit_settings.h); both outside this object. The picture table keeps its own state:
// pictures may be loaded before InitPlatform, and their handles are never
// reused for the life of the process, across runs; a run frees its
// pictures when it ends.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/app_log.h"
#include "core/surface.h"
#include "draw/draw_list.h"
#include "input/pad_state.h"
#include "os/os.h"
#include "platform/event_intake.h"
#include "platform/kit_settings.h"
#include "platform/window_checks.h"
#include "platform/window_system.h"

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
// draw target, the display's refresh and the pump's reads. Made with the
// Kit, so every start begins from these values.
struct RunState {
  std::thread::id window_thread;
  SDL_DisplayMode desktop{};
  int draw_target = kDrawTargetFrontBuffer;
  int refresh_display = -1;  // the display whose refresh rate paces frames
  std::int64_t refresh_ns = kFallbackRefreshNs;
  std::int64_t vblank_anchor_ns = 0;  // the kit's own pacing grid starts here
  int passes_unread = 0;  // pump passes since SDL last read its sources (message_pump.cpp)
  // When the program last pumped (ProcessMessage, or the inactive wait's
  // dispatch), and whether PresentFrame has said it stopped.
  std::int64_t pumped_ns = 0;
  bool told_not_pumping = false;
  // Until when the pump looks at where a window manager put the new window
  // (message_pump.cpp, SettleStartPlacement); 0 once settled.
  std::int64_t placement_look_until_ns = 0;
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

// The log of one run. Released last: the working directory the run started
// in given back, "Platform shut down", the memory report, the log closed.
struct LogSession {
  std::string start_dir;
  ~LogSession();
};
// What a LogSession's release does: the working directory `start_dir`
// given back (when not empty), "Platform shut down", the memory report, the
// log closed.
void EndRunLog(const std::string& start_dir);

// The second-copy lock; given back when released.
struct InstanceHold {
  InstanceLock lock;
  bool held = false;  // false: no folder could hold it, the run goes on without
  ~InstanceHold() { lock.Release(); }
};

// SDL's video with the kit's event filter. Released after the window
// system: SDL's event settings put back, SDL shut.
struct VideoSession {
  bool sdl_up = false;
  EventIntake intake;
  ~VideoSession();
};

// The window system chosen for SDL's driver (window_system.h). Released
// after the window and the back buffer: its watch on the window stopped.
struct WindowingHold {
  std::unique_ptr<WindowSystem> system;
};

// The back buffer (in the window's surface, in memory the window system
// lent, or in `pixels`, a buffer of ours), the drawing recorded for it and
// not yet done, the areas changed since the last frame shown, the view of
// the window drawn into when it is the target, and the areas drawn there
// and not yet on the screen.
struct BackBufferStore {
  TrackedArray<std::uint8_t> pixels;
  Surface back;
  bool lent = false;  // `back` is the window system's memory (WindowSystem::LendBuffer)
  FrameRecorder recorder{kScreenWidth, kScreenHeight};
  ChangedAreas unsent;
  Surface front;
  // When the window was last shown whole through SDL's window surface
  // (MonotonicNs).
  std::int64_t whole_shown_ns = 0;
  ChangedAreas window_drawn;
};

// The window and its cursor. Released before the back buffer, which keeps
// the window's last content: the desktop's text input and screen saver
// given back, the window destroyed and its last messages let through.
struct WindowHold {
  explicit WindowHold(const bool* video_up) : sdl_up(video_up) {}
  WindowHold(const WindowHold&) = delete;
  WindowHold& operator=(const WindowHold&) = delete;
  const bool* sdl_up;  // the Kit's VideoSession's, given by the Kit
  std::unique_ptr<SDL_Window, SdlWindowDeleter> window;
  std::unique_ptr<SDL_Cursor, SdlCursorDeleter> cursor;
  ~WindowHold();
};

// The window system attached to the window: what presents into it (X
// Present's connection and shared pixmaps) let go before the window is
// destroyed.
struct WindowAttachment {
  WindowSystem* system = nullptr;
  ~WindowAttachment() {
    if (system != nullptr) system->Detach();
  }
};

// What the upkeep thread waits on. Shared with the thread, so it outlives
// the Kit when the thread does (joined after the Kit is gone, or left
// running by a fatal exit).
struct UpkeepSignal {
  StopFlag stop;  // raised to end the thread; its sleeps between passes are on it
  std::atomic<std::uint64_t> passes = 0;  // made so far (tests)
};

// The upkeep thread. Released first: told to stop. EndPlatform takes the
// thread out beforehand and joins it once the call lock is free (the thread
// may be waiting for it); otherwise (a fatal exit) it is detached.
struct UpkeepThread {
  std::shared_ptr<UpkeepSignal> signal = std::make_shared<UpkeepSignal>();
  std::thread thread;
  void Stop();
  ~UpkeepThread();
};

struct Kit {
  // `input_devices`: the backend of the run's input module.
  explicit Kit(std::shared_ptr<InputDevices> input_devices) : input(std::move(input_devices)) {}
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;
  // The input module ended and every picture freed, while the window and
  // the log they report to are still there.
  ~Kit();

  RunState run;  // plain values: destroyed last, readable throughout the release
  LogSession log;
  InstanceHold instance;
  VideoSession video;
  WindowingHold windowing;
  BackBufferStore back_buffer;
  WindowHold window{&video.sdl_up};
  WindowAttachment attachment;
  // Started by InitPlatform (InitInput), ended first when the Kit goes.
  InputModule input;
  UpkeepThread upkeep;
};

// The started platform's Kit (also while it is being made or released), or
// null.
Kit* TheKit();
// Makes the Kit for a start, its input module on the backend the settings
// name (InputDevicesForRun). Call under the call lock, with none made.
Kit& MakeKit();
// Releases the Kit (see above) with the platform marked closing meanwhile
// and ended after; with no Kit, releases what the modules hold and closes
// the log all the same, as a fatal exit before any start needs. Returns
// false, doing nothing, while the Kit is already being released (a failure
// inside the release itself).
bool ReleaseKit();

}  // namespace kit
