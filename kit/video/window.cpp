// The window, the message pump, presentation, start-up and shut-down.
//
// Owns the SDL window, the back buffer (in the desktop's pixel format), the
// second-copy lock, the upkeep thread and the signal handlers. SDL's video
// and event functions are only ever called from the thread that ran
// InitPlatform; the upkeep thread takes the call lock and does no pumping.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "video/event_intake.h"
#include "video/kit_internal.h"
#include "video/platform_state.h"
#include <actionkit.h>
#include "video/window_checks.h"
#include "video/x11_link.h"

namespace kit {
namespace {

constexpr int kMessagesPerCall = 6;
constexpr auto kUpkeepPeriod = std::chrono::milliseconds(17);
// The first connection to the X server: how long it may take to answer, and
// for how long a failed one is tried again (a busy server refuses a
// connection now and then).
constexpr auto kXAnswerLimit = std::chrono::milliseconds(3000);
constexpr auto kXRetryTime = std::chrono::milliseconds(1000);

volatile std::sig_atomic_t g_end_signal = 0;

extern "C" void OnEndSignal(int) { g_end_signal = 1; }

// Xlib calls this when the X server goes away and ends the process if it
// returns. Nothing of the window system can be used any more: write the
// log's last lines and leave with -1 instead of Xlib's plain exit.
extern "C" int OnXConnectionLost(Display*) {
  LogWrite("Fatal: the connection to the X server was lost\n");
  LogAllocDump();
  LogStop();
  std::_Exit(-1);
}

PlatformState& State() { return ThePlatformState(); }

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Interrupt, terminate and hang-up (the terminal closed) end the game as
// closing its window does. Installed before anything else at start-up, so
// a signal taken before the window exists is kept and answered by the first
// ProcessMessage; restored only after the log's last line. Broken pipes are
// ignored meanwhile: a closed reader of standard error (`| head`) or a
// vanished X server then shows as a failed write, not the end of the process.
void InstallSignalHandlers() {
  PlatformState& g = State();
  if (g.signals_installed) return;  // a signal taken since must not be forgotten
  g_end_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g.old_int);
  sigaction(SIGTERM, &action, &g.old_term);
  // Started under nohup, hang-ups stay ignored.
  sigaction(SIGHUP, nullptr, &g.old_hup);
  if (g.old_hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g.old_pipe);
  g.signals_installed = true;
}

void RestoreSignalHandlers() {
  PlatformState& g = State();
  if (!g.signals_installed) return;
  sigaction(SIGINT, &g.old_int, nullptr);
  sigaction(SIGTERM, &g.old_term, nullptr);
  sigaction(SIGHUP, &g.old_hup, nullptr);
  sigaction(SIGPIPE, &g.old_pipe, nullptr);
  g.signals_installed = false;
}

// What every way into the kit does first, before it opens anything.
void PrepareProcess() {
  OpenMissingStandardDescriptors();
  InstallSignalHandlers();
}

bool WindowActive() {
  PlatformState& g = State();
  if (!g.window) return false;
  const Uint32 flags = SDL_GetWindowFlags(g.window.get());
  if ((flags & SDL_WINDOW_MINIMIZED) != 0) return false;
  return g.focus_always || (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
}

SDL_Surface* WindowSurface() {
  PlatformState& g = State();
  return g.window ? SDL_GetWindowSurface(g.window.get()) : nullptr;
}

// The window surface SDL gives us when we can draw into it directly: our
// layout and at least the screen's size. Null otherwise.
SDL_Surface* UsableWindowSurface() {
  PlatformState& g = State();
  if (!g.window) return nullptr;
  SDL_Surface* screen = WindowSurface();
  if (screen == nullptr || screen->w < kScreenWidth || screen->h < kScreenHeight ||
      static_cast<int>(SDL_BYTESPERPIXEL(screen->format->format)) != BytesPerPixel(g.back.layout)) {
    return nullptr;
  }
  return screen;
}

Surface ViewOf(SDL_Surface* screen, PixelLayout layout) {
  return Surface{static_cast<std::uint8_t*>(screen->pixels), screen->pitch, kScreenWidth, kScreenHeight, layout};
}

void CopyPixels(const Surface& from, const Surface& to) {
  const auto row_bytes = static_cast<std::size_t>(from.width) * BytesPerPixel(from.layout);
  if (from.pitch == to.pitch) {
    std::memcpy(to.pixels, from.pixels, static_cast<std::size_t>(from.pitch) * (from.height - 1) + row_bytes);
    return;
  }
  for (int y = 0; y < from.height; ++y) std::memcpy(to.Row<std::uint8_t>(y), from.Row<std::uint8_t>(y), row_bytes);
}

void FillBlack(const Surface& surface) {
  const auto row_bytes = static_cast<std::size_t>(surface.width) * BytesPerPixel(surface.layout);
  for (int y = 0; y < surface.height; ++y) std::memset(surface.Row<std::uint8_t>(y), 0, row_bytes);
}

// Where the back buffer lives. While it is the draw target it lives in the
// window's own surface (SDL's shared-memory image on X11), so presenting is
// one update call rather than a 1.2 MB copy a frame. While the visible
// screen (-4) is the target, or when the window has no surface we can draw
// in (or is about to go), it is a buffer of our own, copied in when shown.
// Moves keep the content; only a surface SDL replaced (after a resize) is
// lost, and the back buffer then starts black.
void PlaceBackBuffer(bool window_allowed = true) {
  PlatformState& g = State();
  if (g.back.pixels == nullptr) return;
  SDL_Surface* screen = UsableWindowSurface();
  auto* window_pixels = screen != nullptr ? static_cast<std::uint8_t*>(screen->pixels) : nullptr;
  if (window_allowed && screen != nullptr && g.draw_target == kDrawTargetBackBuffer) {
    if (g.back.pixels == window_pixels) return;
    const Surface target = ViewOf(screen, g.back.layout);
    if (g.back_pixels) {
      CopyPixels(g.back, target);
    } else {
      FillBlack(target);
    }
    g.back_pixels.reset();
    g.back = target;
    return;
  }
  if (g.back_pixels) return;
  const int pitch = kScreenWidth * BytesPerPixel(g.back.layout);
  auto own = KIT_TRACKED_ARRAY(std::uint8_t, static_cast<std::size_t>(pitch) * kScreenHeight);
  if (!own) FatalExit("The back buffer could not be allocated");
  const Surface target{own.get(), pitch, kScreenWidth, kScreenHeight, g.back.layout};
  if (g.back.pixels == window_pixels) CopyPixels(g.back, target);  // still SDL's current surface
  g.back_pixels = std::move(own);
  g.back = target;
}

}  // namespace

Surface* ReadyBackBuffer() {
  PlatformState& g = State();
  PlaceBackBuffer();
  if (g.back.pixels == nullptr) return nullptr;
  if (g.back_clear_pending) FillBlack(g.back);
  g.back_clear_pending = false;
  return &g.back;
}

namespace {

// Shows the whole back buffer in the window.
void ShowBackBuffer() {
  PlatformState& g = State();
  ReadyBackBuffer();
  SDL_Surface* screen = UsableWindowSurface();
  if (screen == nullptr || g.back.pixels == nullptr) return;
  if (g.back.pixels != screen->pixels) CopyPixels(g.back, ViewOf(screen, g.back.layout));
  SDL_UpdateWindowSurface(g.window.get());
}

void DestroyWindow() {
  PlatformState& g = State();
  PlaceBackBuffer(/*window_allowed=*/false);
  g.window.reset();
}

void CloseWindow() {
  DestroyWindow();
  State().ended = true;
}

// Allocates the back buffer in `layout`, black.
bool MakeBackBuffer(PixelLayout layout) {
  PlatformState& g = State();
  const int pitch = kScreenWidth * BytesPerPixel(layout);
  g.back_pixels = KIT_TRACKED_ARRAY(std::uint8_t, static_cast<std::size_t>(pitch) * kScreenHeight);
  if (!g.back_pixels) return false;
  g.back = Surface{g.back_pixels.get(), pitch, kScreenWidth, kScreenHeight, layout};
  g.back_clear_pending = false;
  return true;
}

// Reads the refresh rate of the display the window is on (60 Hz when it
// reports none); called at start and whenever the display may have changed.
void ReadRefreshRate() {
  PlatformState& g = State();
  const int display = g.window ? SDL_GetWindowDisplayIndex(g.window.get()) : -1;
  int refresh = 0;
  if (g.refresh_query) {
    refresh = g.refresh_query(display);
  } else if (display >= 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0) refresh = mode.refresh_rate;
  }
  if (refresh <= 0) refresh = kFallbackRefreshHz;
  const std::int64_t period = 1'000'000'000 / refresh;
  if (period != g.refresh_ns || display != g.refresh_display) {
    LogPrintf("Display %d: %d Hz\n", display, refresh);
  }
  g.refresh_display = display;
  g.refresh_ns = period;
}

// The desktop's mode changed, or SDL reports its drawing resources reset.
void OnDisplayChange(bool surfaces_lost) {
  PlatformState& g = State();
  ReadRefreshRate();
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
  const bool same = mode.w == g.desktop.w && mode.h == g.desktop.h && mode.format == g.desktop.format;
  if (same && !surfaces_lost) return;
  if (!DesktopModeUsable(mode.w, mode.h, SDL_BYTESPERPIXEL(mode.format), SDL_BYTESPERPIXEL(g.desktop.format))) {
    LogPrintf("Display mode %dx%d (%d bytes per pixel) cannot be used; closing the window\n", mode.w, mode.h,
              SDL_BYTESPERPIXEL(mode.format));
    CloseWindow();
    return;
  }
  g.desktop = mode;
  SDL_Surface* screen = WindowSurface();
  PixelLayout layout{};
  if (screen == nullptr || !LayoutForFormat(screen->format->format, &layout)) {
    LogWrite("Drawing surfaces could not be rebuilt; closing the window\n");
    CloseWindow();
    return;
  }
  LogWrite("Display changed: rebuilding drawing surfaces and reloading pictures\n");
  if (layout != g.back.layout && !MakeBackBuffer(layout)) FatalExit("The back buffer could not be rebuilt");
  ReloadPictures();
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
  PlatformState& g = State();
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      CloseWindow();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      ShowBackBuffer();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      if (g.window && (event.data1 != kScreenWidth || event.data2 != kScreenHeight)) {
        SDL_SetWindowSize(g.window.get(), kScreenWidth, kScreenHeight);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      ReacquireInput();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      ReadRefreshRate();
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (g.window && SDL_GetWindowDisplayIndex(g.window.get()) != g.refresh_display) ReadRefreshRate();
      break;
    default:
      break;
  }
}

void HandleEvent(const SDL_Event& event) {
  InputHandleEvent(event);
  switch (event.type) {
    case SDL_QUIT:
      State().ended = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_DISPLAYEVENT:
      OnDisplayChange(false);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      OnDisplayChange(true);
      break;
    default:
      break;
  }
}

// Takes and dispatches at most kMessagesPerCall waiting messages (what
// reaches SDL's queue at all is trimmed by event_intake.cpp).
void DispatchMessages() {
  PlatformState& g = State();
  SDL_Event event;
  for (int i = 0; i < kMessagesPerCall && SDL_PollEvent(&event) != 0; ++i) {
    EventTaken(event);
    HandleEvent(event);
  }
  EventPassDone();
  if (g.window && XWindowLost()) {
    LogWrite("The window was destroyed by another program\n");
    CloseWindow();
  }
  const std::string x_error = TakeXError();
  if (!x_error.empty()) FatalExit(("An X request failed: " + x_error).c_str());
  if (g_end_signal != 0) State().ended = true;
}

void UpkeepLoop() {
  PlatformState& g = State();
  // Passes on a fixed grid, so the period does not drift with each pass's cost.
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    next += kUpkeepPeriod;
    {
      std::unique_lock wait_lock(g.upkeep_mutex);
      if (g.upkeep_wake.wait_until(wait_lock, next, [&] { return g.upkeep_stop; })) return;
    }
    CallGuard guard(TheCallLock());
    {
      std::lock_guard stop_lock(g.upkeep_mutex);
      if (g.upkeep_stop) return;
    }
    if (ProcessMessage() != 0) return;
  }
}

void StopUpkeep() {
  PlatformState& g = State();
  std::lock_guard stop_lock(g.upkeep_mutex);
  g.upkeep_stop = true;
  g.upkeep_wake.notify_all();
}

// Everything EndPlatform releases, in its order; safe on a half-made start.
void ReleaseEverything() {
  PlatformState& g = State();
  g.closing = true;
  StopUpkeep();
  EndInput();
  ReleasePictures();
  if (g.sdl_up) {
    SDL_StartTextInput();
    SDL_EnableScreenSaver();
  }
  if (g.window) {
    // Close the window ourselves and let the last messages through.
    DestroyWindow();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
  }
  g.cursor.reset();
  g.back_pixels.reset();
  g.back = Surface{};
  g.front = Surface{};
  UnwatchXWindow();
  StopEventIntake();
  if (g.sdl_up) SDL_Quit();
  g.sdl_up = false;
  g.instance.Release();
  g.started = false;
  g.ended = true;  // no window any more: the pump says -1 until the next start
}

void FinishShutDown() {
  PlatformState& g = State();
  if (!g.start_dir.empty() && ::chdir(g.start_dir.c_str()) != 0) {
    LogPrintf("The working directory %s could not be restored\n", g.start_dir.c_str());
  }
  LogWrite("Platform shut down\n");
  LogAllocDump();
  LogStop();
}

int Refuse(const char* why) {
  LogPrintf("%s\n", why);
  return -1;
}

bool ExplicitlyRequestedDriver(const char* driver) {
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  return wanted != nullptr && driver != nullptr && SDL_strcasecmp(wanted, driver) == 0;
}

}  // namespace

// --- kit_internal.h -----------------------------------------------------------

bool WaitWhileInactive() {
  PlatformState& g = State();
  if (!g.started || !OnWindowThread()) return !g.ended;
  while (!g.ended && !WindowActive()) {
    if (ProcessMessage() != 0) return false;
  }
  return !g.ended;
}

bool OnWindowThread() { return State().window_thread == std::this_thread::get_id(); }
bool PlatformStarted() { return State().started; }
bool PlatformClosing() { return State().closing; }
SDL_Window* Window() { return State().window.get(); }
PixelLayout ScreenLayout() { return State().back.layout; }

Surface* CurrentDrawTarget() {
  PlatformState& g = State();
  if (g.draw_target == kDrawTargetBackBuffer) return ReadyBackBuffer();
  if (g.draw_target == kDrawTargetFrontBuffer) {
    PlaceBackBuffer();
    SDL_Surface* screen = g.back.pixels != nullptr ? UsableWindowSurface() : nullptr;
    if (screen == nullptr) return nullptr;
    g.front = ViewOf(screen, g.back.layout);
    return &g.front;
  }
  return nullptr;
}

bool ClearCurrentDrawTarget() {
  PlatformState& g = State();
  if (g.draw_target == kDrawTargetBackBuffer) {
    PlaceBackBuffer();
    if (g.back.pixels == nullptr) return false;
    g.back_clear_pending = true;
    return true;
  }
  Surface* target = CurrentDrawTarget();
  if (target == nullptr) return false;
  FillBlack(*target);
  return true;
}

Surface* DrawTargetToCover() {
  PlatformState& g = State();
  if (g.draw_target == kDrawTargetBackBuffer) g.back_clear_pending = false;
  return CurrentDrawTarget();
}

void SelectDrawTarget(int target) {
  State().draw_target = target;
  PlaceBackBuffer();
}

[[noreturn]] void FatalExit(const char* what) {
  LogPrintf("Fatal: %s\n", what);
  // A failure inside the shut-down steps below ends at once, with the report.
  static std::atomic<bool> ending = false;
  if (ending.exchange(true)) {
    LogAllocDump();
    std::_Exit(-1);
  }
  // The process ends inside the steps that opened these levels.
  LogResetNesting();
  PlatformState& g = State();
  ReleaseEverything();
  // The upkeep thread may be waiting for the lock this thread holds; it is
  // left to the process exit rather than joined.
  if (g.upkeep.joinable()) g.upkeep.detach();
  FinishShutDown();
  // Not std::exit: the destructors of static objects would run, the call
  // lock's among them, and destroying a condition variable the upkeep
  // thread waits on never returns. Every log line is already in its file
  // (each write closes it); only stdio may hold something back.
  std::fflush(nullptr);
  std::_Exit(-1);
}

PlatformState& ThePlatformState() {
  static PlatformState state;
  return state;
}

}  // namespace kit

using namespace kit;

int ChangeWindowMode(int windowed) {
  CallGuard guard(TheCallLock());
  // The game's first call: the earliest point signals can be taken.
  PrepareProcess();
  WaitWhileInactive();
  // Full screen is never used: the kit always runs in a window.
  State().windowed = windowed != 0;
  return 0;
}

namespace {

void Pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// SDL's video, with the X server reached by a connection of our own first
// wherever SDL is to use X11: XOpenDisplay (which SDL_Init calls) waits for
// ever on a server that accepts the connection but never answers, and a busy
// server refuses one now and then, after which SDL falls back to a driver
// that shows nothing. Failures are tried again for up to a second.
// `x_depth` gets the X screen's depth (0 when not known).
int OpenVideo(int* x_depth) {
  PlatformState& g = State();
  const char* display = std::getenv("DISPLAY");
  const bool probe_x = XProbeWanted(display, SDL_GetHint(SDL_HINT_VIDEODRIVER));
  const auto give_up = std::chrono::steady_clock::now() + kXRetryTime;
  auto time_left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  for (;;) {
    if (probe_x) {
      const XServerProbe probe = ProbeXServer(display, kXAnswerLimit, time_left(), [&](int attempt, const std::string& why) {
        LogPrintf("Connecting to the X server at %s, attempt %d: %s\n", display, attempt, why.c_str());
      });
      if (probe.outcome == XServerProbe::Outcome::kNoAnswer) {
        LogPrintf("No display is available: the X server at %s accepted the connection but did not answer within %d s\n",
                  display, static_cast<int>(kXAnswerLimit.count() / 1000));
        return -1;
      }
      if (probe.outcome == XServerProbe::Outcome::kUnreachable) {
        LogPrintf("No display is available: the X server at %s could not be reached in %d attempts (%s)\n", display,
                  probe.attempts, probe.failure.c_str());
        return -1;
      }
      *x_depth = probe.root_depth;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      const std::string why = SDL_GetError();
      if (probe_x && time_left().count() > 0) {
        LogPrintf("SDL could not open the display (%s); trying again\n", why.c_str());
        Pause(std::chrono::milliseconds(50));
        continue;
      }
      return Refuse(("The display could not be opened: " + why).c_str());
    }
    g.sdl_up = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (DriverAcceptable(driver, ExplicitlyRequestedDriver(driver))) return 0;
    if (probe_x && time_left().count() > 0) {
      // The server answered us a moment ago: SDL's own connection was
      // refused. (Not SDL_Quit: that would clear the hints set for SDL.)
      LogPrintf("SDL did not reach the X server at %s (it chose the %s driver); trying again\n", display,
                driver != nullptr ? driver : "(none)");
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      g.sdl_up = false;
      Pause(std::chrono::milliseconds(50));
      continue;
    }
    return Refuse("No display is available (no X server to show the window on)");
  }
}

// The start-up steps of InitPlatform. Returns -1 after logging why when the
// platform cannot start; the caller then undoes what was done.
int StartUp() {
  PlatformState& g = State();

  g.closing = false;
  g.ended = false;
  g.window_thread = std::this_thread::get_id();
  g.draw_target = kDrawTargetFrontBuffer;
  {
    std::lock_guard stop_lock(g.upkeep_mutex);
    g.upkeep_stop = false;
  }
  switch (g.instance.Acquire(InstanceLockFolders(), InstanceLockKey())) {
    case InstanceLock::Result::kAcquired:
      break;
    case InstanceLock::Result::kTaken:
      return Refuse("Another copy of ActionDemo is already running on this display");
    case InstanceLock::Result::kNoFolder:
      // Refusing would stop the only copy for want of a folder; a second
      // copy is the smaller harm.
      LogWrite("No folder could hold the second-copy lock; starting without it\n");
      break;
  }

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "ActionDemo");
  ::setenv("SDL_VIDEO_X11_WMCLASS", "ActionDemo", 1);

  int x_depth = 0;
  if (OpenVideo(&x_depth) != 0) return -1;
  XSetIOErrorHandler(OnXConnectionLost);
  StartEventIntake();
  const char* driver = SDL_GetCurrentVideoDriver();
  // SDL's plain window surface (shared memory on X11) where the driver has
  // one: an OpenGL-backed surface costs several times more CPU per frame
  // when OpenGL is emulated. Wayland has none, only SDL's texture-backed
  // surface. SDL reads the hint when it makes the first window surface.
  if (SDL_strcasecmp(driver, "x11") == 0 || SDL_strcasecmp(driver, "offscreen") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  }
  g.focus_always = driver == nullptr || (SDL_strcasecmp(driver, "x11") != 0 && SDL_strcasecmp(driver, "wayland") != 0);

  if (SDL_GetDesktopDisplayMode(0, &g.desktop) != 0) {
    return Refuse((std::string("The desktop mode could not be read: ") + SDL_GetError()).c_str());
  }
  // SDL names no format for some depths (8 and 30 bits); the X screen tells.
  const int depth = SDL_BITSPERPIXEL(g.desktop.format) != 0 ? SDL_BITSPERPIXEL(g.desktop.format) : x_depth;
  LogPrintf("Desktop %dx%d, %d bits per pixel, driver %s\n", g.desktop.w, g.desktop.h, depth, driver);
  if (SDL_BYTESPERPIXEL(g.desktop.format) == 3) {
    return Refuse("A desktop of 24 bits per pixel cannot be used");
  }
  if (g.desktop.format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(g.desktop.format)) {
    // SDL gives no window surface in these formats; refused before any window shows.
    const std::string desktop = depth != 0 ? std::to_string(depth) + " bits per pixel" : "unknown depth";
    return Refuse(("A desktop of " + desktop + " cannot be used: the game draws in 16 or 24-bit colour").c_str());
  }
  if (g.desktop.w < kScreenWidth || g.desktop.h < kScreenHeight) {
    FatalExit("The desktop is smaller than 640x480");
  }

  g.window.reset(SDL_CreateWindow("ActionDemo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth,
                                  kScreenHeight, SDL_WINDOW_HIDDEN));
  if (!g.window) {
    return Refuse((std::string("The window could not be created: ") + SDL_GetError()).c_str());
  }
  SDL_Surface* screen = WindowSurface();
  PixelLayout layout{};
  if (screen == nullptr) FatalExit("The window's drawing surface could not be created");
  if (!LayoutForFormat(screen->format->format, &layout)) {
    return Refuse("The desktop's pixel format cannot be drawn in");
  }
  if (!MakeBackBuffer(layout)) FatalExit("The back buffer could not be allocated");

  SDL_SysWMinfo wm_info;
  SDL_VERSION(&wm_info.version);
  if (SDL_GetWindowWMInfo(g.window.get(), &wm_info) == SDL_TRUE && wm_info.subsystem == SDL_SYSWM_X11) {
    WatchXWindow(wm_info.info.x11.display, wm_info.info.x11.window);
  }

  g.refresh_display = -1;
  ReadRefreshRate();
  g.vblank_anchor_ns = 0;

  g.cursor.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  if (g.cursor) SDL_SetCursor(g.cursor.get());
  SDL_ShowCursor(SDL_ENABLE);
  SDL_StopTextInput();
  SDL_DisableScreenSaver();

  SDL_ShowWindow(g.window.get());
  // A new window takes the focus, as it does under a window manager; with
  // none (a bare X server) nothing else would give it.
  SDL_SetWindowInputFocus(g.window.get());
  ShowBackBuffer();
  g.started = true;

  if (InitInput() == -1) {
    g.started = false;
    return Refuse("Input could not be started");
  }
  g.upkeep = std::thread(UpkeepLoop);
  return 0;
}

}  // namespace

int InitPlatform() {
  CallGuard guard(TheCallLock());
  PlatformState& g = State();
  if (g.started) return 0;
  PrepareProcess();
  char cwd[PATH_MAX];
  g.start_dir = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  LogStart(g.start_dir.empty() ? "." : g.start_dir);
  LogWrite("InitPlatform: start\n");
  int result = 0;
  {
    LogNest nest;
    result = StartUp();
  }
  if (result != 0) {
    ReleaseEverything();
    FinishShutDown();
    RestoreSignalHandlers();
    return -1;
  }
  LogWrite("InitPlatform: done\n");
  return 0;
}

int EndPlatform() {
  std::thread upkeep;
  {
    CallGuard guard(TheCallLock());
    WaitWhileInactive();
    PlatformState& g = State();
    if (!g.started) return 0;
    LogWrite("EndPlatform: start\n");
    ReleaseEverything();
    upkeep = std::move(g.upkeep);
  }
  // Joined outside the lock: the thread may be waiting for it.
  if (upkeep.joinable()) upkeep.join();
  FinishShutDown();
  RestoreSignalHandlers();
  return 0;
}

int ProcessMessage() {
  CallGuard guard(TheCallLock());
  PlatformState& g = State();
  if (g.ended) return -1;
  if (!g.started || !OnWindowThread()) return 0;  // upkeep pass: nothing this game uses
  DispatchMessages();
  while (!g.ended && !WindowActive()) {
    SDL_Delay(1);
    DispatchMessages();
  }
  if (g.ended) return -1;
  RefreshKeyState();
  return 0;
}

int PresentFrame() {
  CallGuard guard(TheCallLock());
  WaitWhileInactive();
  PlatformState& g = State();
  if (ReadyBackBuffer() == nullptr) return -1;
  if (g.observer) g.observer(g.back);
  if (g.paced) {
    // The next vertical blank, on a grid of the display's refresh period.
    // The grid starts at the first frame, which is shown at once.
    const std::int64_t now = MonotonicNs();
    if (g.vblank_anchor_ns == 0) {
      g.vblank_anchor_ns = now;
    } else {
      const std::int64_t next = g.vblank_anchor_ns + ((now - g.vblank_anchor_ns) / g.refresh_ns + 1) * g.refresh_ns;
      const timespec deadline{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
      }
    }
  }
  if (!g.window) return -1;
  ShowBackBuffer();
  return 0;
}
