// Start-up and shut-down: what InitPlatform and EndPlatform do (the public
// face, public_operations.cpp, calls them under the call lock) and the
// upkeep thread.
//
// SDL's video and event functions are only ever called from the thread that
// ran InitPlatform; the upkeep thread takes the call lock and does no
// pumping.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "core/refusals.h"
#include "os/os.h"
#include "platform/event_intake.h"
#include "platform/kit_internal.h"
#include "platform/kit_state.h"
#include "platform/window_checks.h"
#include "platform/window_system.h"
#include <actionkit.h>

namespace kit {
namespace {

constexpr std::int64_t kUpkeepPeriodNs = 17'000'000;
// How long a pass that finds the call lock held waits for it to be lent
// (a frame lends it within a millisecond or so of starting) before it
// queues; small against the period, so the rhythm holds.
constexpr auto kLoanPatience = std::chrono::milliseconds(4);
// For how long after the window shows the pump looks for a window manager
// having put its frame, rather than the window itself, in the middle (a
// window manager takes a new window within a few frames; a slow one within
// a second or two).
constexpr std::int64_t kPlacementLookNs = 3'000'000'000;
// For how long a failed first connection to the display is tried again (a
// busy X server refuses a connection now and then).
constexpr auto kRetryTime = std::chrono::milliseconds(1000);

// The process that started the platform: a child forked from it (the usual
// fork, exec, exit(127) when the exec fails) runs the exit handler too, and
// must not shut down the window and the connection it shares with its
// parent, nor write into the parent's log.
std::int64_t g_started_in_process = -1;

void UpkeepLoop(std::shared_ptr<UpkeepSignal> signal) {
  MarkUpkeepThread();
  // Passes on a fixed grid, so the period does not drift with each pass's
  // cost. A pass that came late (the lock was held through a long wait, as
  // the inactive wait holds it) is not made up for: the grid starts again
  // from then, so no burst of passes follows.
  //
  // The sleep is one system call where the system lets a thread sleep on a
  // word to a deadline (StopFlag), and the pass itself makes none while the
  // call lock is free or lent: a pass is one wake-up and one sleep.
  std::int64_t next = MonotonicNs();
  for (;;) {
    next += kUpkeepPeriodNs;
    if (signal->stop.SleepUntil(next)) return;
    // As a guest: a frame lends the lock while it waits for the vertical
    // blank, so the pass is made then, instead of queueing behind the frame
    // and making the frame's next call queue behind the pass. A lock held
    // without a loan (the inactive wait, a program between frames) is
    // queued for after kLoanPatience.
    GuestGuard guard(TheCallLock(), kLoanPatience);
    if (signal->stop.Raised()) return;
    if (ProcessMessage() != 0) return;
    signal->passes.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = MonotonicNs();
    if (now - next >= kUpkeepPeriodNs) next = now;
  }
}

int Refuse(const char* why) {
  LogPrintf("%s\n", why);
  return -1;
}

// A program that returns from main (or calls exit) with the platform still
// started: shut it down as EndPlatform would, so the desktop gets its
// settings back and the log ends with the memory report, but without the
// inactive wait (the program has left; nothing may hold its exit until the
// window is active again). Off the window's thread the window cannot be
// closed from here; the log is ended all the same.
void EndAtExit() {
  if (!PlatformStarted() || CurrentProcessId() != g_started_in_process) return;
  LogWrite("The program ended without EndPlatform\n");
  if (OnWindowThread()) {
    ShutDownPlatform(/*wait_while_inactive=*/false);
    return;
  }
  EndRunLog({});  // the refusals counted, "Platform shut down", the memory report
}

bool ExplicitlyRequestedDriver(const char* driver) {
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  return wanted != nullptr && driver != nullptr && SDL_strcasecmp(wanted, driver) == 0;
}

void Pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// SDL's video, with the display reached by the platform's preflight first
// where it has one (the X probe: XOpenDisplay, which SDL_Init calls, waits
// for ever on a server that accepts the connection but never answers, and a
// busy server refuses one now and then, after which SDL falls back to a
// driver that shows nothing). Failures are tried again for up to a second.
// `depth` gets the screen's depth as the preflight saw it (0 when not
// known).
int OpenVideo(int* depth) {
  VideoSession& video = TheKit()->video;
  std::unique_ptr<VideoPreflight> preflight = MakeVideoPreflight();
  const auto give_up = std::chrono::steady_clock::now() + kRetryTime;
  auto time_left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  for (;;) {
    if (preflight) {
      // What it opened stays open until SDL has made its own connection.
      const VideoPreflight::Result reached = preflight->Reach(time_left());
      if (reached == VideoPreflight::Result::kNoDisplay) return -1;
      if (reached == VideoPreflight::Result::kAbsent) preflight.reset();
    }
    if (preflight) *depth = preflight->ScreenDepth();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      const std::string why = SDL_GetError();
      if (preflight && time_left().count() > 0) {
        LogPrintf("SDL could not open the display (%s); trying again\n", why.c_str());
        Pause(std::chrono::milliseconds(50));
        continue;
      }
      return Refuse(("The display could not be opened: " + why).c_str());
    }
    video.sdl_up = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (DriverAcceptable(driver, ExplicitlyRequestedDriver(driver))) return 0;
    if (preflight && time_left().count() > 0) {
      // The display answered a moment ago: SDL's own connection was
      // refused. (Not SDL_Quit: that would clear the hints set for SDL.)
      preflight->NoteMissed(driver);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      video.sdl_up = false;
      Pause(std::chrono::milliseconds(50));
      continue;
    }
    return Refuse("No display is available (no X server to show the window on)");
  }
}

// The start-up steps of InitPlatform. Returns -1 after logging why when the
// platform cannot start; the caller then undoes what was done.
int StartUp() {
  Lifecycle& g = TheLifecycle();
  Kit& kit = *TheKit();
  RunState& run = kit.run;
  const std::string& name = Settings().program_name;

  g.closing = false;
  g.told_off_thread = false;
  g.ended = false;
  run.window_thread = std::this_thread::get_id();
  if (!kit.instance.held) {
    // Refusing would stop the only copy for want of a folder; a second
    // copy is the smaller harm.
    LogWrite("No folder could hold the second-copy lock; starting without it\n");
  }

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
  // The window's class (X11) and app id (Wayland): the program's name, which
  // is the name of its menu entry (ActionDemo.desktop), so the desktop
  // matches the window with the entry, its name and its icon. SDL reads
  // them as video starts.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 1);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", name.c_str(), 1);

  int screen_depth = 0;
  if (OpenVideo(&screen_depth) != 0) return -1;
  const char* driver = SDL_GetCurrentVideoDriver();
  const WindowSystemMaker& maker = Settings().window_system;
  kit.windowing.system = maker ? maker(driver) : ChooseWindowSystem(driver);
  WindowSystem& system = *kit.windowing.system;
  StartEventIntake(kit.video.intake, &system);
  // SDL's plain window surface where the driver has one (SDL's Wayland has
  // none, only a texture-backed surface). SDL reads the hint when it makes
  // the first window surface.
  if (system.Has(kPlainFramebuffer)) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  }

  if (SDL_GetDesktopDisplayMode(0, &run.desktop) != 0) {
    return Refuse((std::string("The desktop mode could not be read: ") + SDL_GetError()).c_str());
  }
  // SDL names no format for some depths (8 and 30 bits); the X screen tells.
  const int depth = SDL_BITSPERPIXEL(run.desktop.format) != 0 ? SDL_BITSPERPIXEL(run.desktop.format) : screen_depth;
  LogPrintf("Desktop %dx%d, %s, driver %s\n", run.desktop.w, run.desktop.h,
            DepthText(SDL_BYTESPERPIXEL(run.desktop.format), depth).c_str(), driver);
  if (SDL_BYTESPERPIXEL(run.desktop.format) == 3) {
    return Refuse("A desktop of 24 bits per pixel cannot be used");
  }
  if (run.desktop.format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(run.desktop.format)) {
    // SDL gives no window surface in these formats; refused before any window shows.
    const std::string desktop = DepthText(SDL_BYTESPERPIXEL(run.desktop.format), depth);
    return Refuse(("A desktop of " + desktop + " cannot be used: the game draws in 16 or 24-bit colour").c_str());
  }
  if (!system.Has(kScaledToFit) && (run.desktop.w < kScreenWidth || run.desktop.h < kScreenHeight)) {
    FatalExit("The desktop is smaller than 640x480");
  }

  kit.window.window.reset(SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth,
                                  kScreenHeight, SDL_WINDOW_HIDDEN));
  if (!kit.window.window) {
    return Refuse((std::string("The window could not be created: ") + SDL_GetError()).c_str());
  }
  SDL_Surface* screen = WindowSurface();
  PixelLayout layout{};
  if (screen == nullptr) FatalExit("The window's drawing surface could not be created");
  if (!LayoutForFormat(screen->format->format, &layout, system.Has(kConvertsSurface))) {
    return Refuse("The desktop's pixel format cannot be drawn in");
  }
  if (!MakeBackBuffer(layout)) FatalExit("The back buffer could not be allocated");

  system.Attach(kit.window.window.get(), layout);
  kit.attachment.system = &system;
  GiveWindowTheProgramIcon(kit.window.window.get());

  ReadRefreshRate();

  kit.window.cursor.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  if (kit.window.cursor) SDL_SetCursor(kit.window.cursor.get());
  SDL_ShowCursor(SDL_ENABLE);
  SDL_StopTextInput();
  SDL_DisableScreenSaver();

  SDL_ShowWindow(kit.window.window.get());
  system.Shown(kit.window.window.get());
  if (!system.Has(kScaledToFit)) run.placement_look_until_ns = MonotonicNs() + kPlacementLookNs;
  // A new window takes the focus, as it does under a window manager; with
  // none (a bare X server) nothing else would give it.
  SDL_SetWindowInputFocus(kit.window.window.get());
  ShowBackBuffer();
  run.pumped_ns = MonotonicNs();  // frames until the first ProcessMessage are the program's start
  g.started = true;

  if (InitInput() == -1) {
    g.started = false;
    return Refuse("Input could not be started");
  }
  if (system.Has(kHasThreads)) kit.upkeep.thread = std::thread(UpkeepLoop, kit.upkeep.signal);
  return 0;
}

}  // namespace

int StartPlatform() {
  if (TheLifecycle().started) return 0;
  PrepareProcess();
  Kit& kit = MakeKit();
  // The second-copy lock before the log: a copy refused here must leave the
  // running copy's AppLog.txt as it is, so it says why where it can.
  const InstanceLock::Result lock = kit.instance.lock.Acquire(InstanceLockFolders(), InstanceLockKey());
  if (lock == InstanceLock::Result::kTaken) {
    {
      LogOrStandardError tell;
      LogPrintf("Another copy of %s is already running on this display; this one ends and leaves AppLog.txt alone\n",
                Settings().program_name.c_str());
    }
    ReleaseKit();
    RestoreEndSignalHandlers();
    return -1;
  }
  kit.instance.held = lock == InstanceLock::Result::kAcquired;
  kit.log.start_dir = CurrentDirectory();
  LogStart(kit.log.start_dir.empty() ? "." : kit.log.start_dir);
  LogWrite("InitPlatform: start\n");
  // What was refused before this start (calls made before it) is told here,
  // where a log is open again; the counts then start afresh for the run.
  LogRefusalCounts();
  int result = 0;
  {
    LogNest nest;
    result = StartUp();
  }
  if (result != 0) {
    ReleaseKit();
    RestoreEndSignalHandlers();
    return -1;
  }
  g_started_in_process = CurrentProcessId();
  LogWrite("InitPlatform: done\n");
  // Registered after everything a start makes on first use, so the handler
  // runs before any of it is destroyed at exit.
  static const bool end_at_exit_registered = std::atexit(EndAtExit) == 0;
  (void)end_at_exit_registered;
  return 0;
}

bool StopPlatform(std::thread* upkeep) {
  if (!TheLifecycle().started) return false;
  LogWrite("EndPlatform: start\n");
  *upkeep = std::move(TheKit()->upkeep.thread);
  ReleaseKit();
  return true;
}

}  // namespace kit
