// The message pump: event dispatch (window events, display changes, quit),
// the focus and the inactive-window wait, and what ProcessMessage does.
#include <cstdint>

#include "core/app_log.h"
#include "core/refusals.h"
#include "input/sdl_devices.h"
#include "os/os.h"
#include "platform/event_intake.h"
#include "platform/kit_internal.h"
#include "platform/kit_state.h"
#include "platform/window_system.h"
#include <actionkit.h>

namespace kit {
namespace {

constexpr int kMessagesPerCall = 6;

}  // namespace

void ReloadPictures() {
  ReloadPicturesFor(ScreenLayout());
  PicturesChanged();
}

namespace {

// Puts the window in the middle of `screen` (where a desktop of another
// size would leave it partly off the screen). A window system that scales
// the screen to fit (a web page) has no position to set.
void CentreWindow(const SDL_Rect& screen) {
  const WindowSystem* system = TheKit()->windowing.system.get();
  if (Window() == nullptr || (system != nullptr && system->Has(kScaledToFit))) return;
  const int x = screen.x + (screen.w - kScreenWidth) / 2;
  const int y = screen.y + (screen.h - kScreenHeight) / 2;
  int old_x = 0, old_y = 0;
  SDL_GetWindowPosition(Window(), &old_x, &old_y);
  if (old_x == x && old_y == y) return;
  SDL_SetWindowPosition(Window(), x, y);
  LogPrintf("The window was moved to the middle of the screen (%d, %d)\n", x, y);
}

// The bounds of the display the window is on (`fallback`'s size at 0, 0
// when SDL cannot tell).
SDL_Rect WindowDisplayBounds(const SDL_DisplayMode& fallback) {
  SDL_Rect bounds{0, 0, fallback.w, fallback.h};
  const int display = Window() != nullptr ? SDL_GetWindowDisplayIndex(Window()) : 0;
  SDL_GetDisplayBounds(display >= 0 ? display : 0, &bounds);
  return bounds;
}

// A window manager that puts a new window's frame where the window asked to
// be (openbox, among others) leaves the client area off the middle by the
// frame's left and top edges. Once SDL knows the edges (the window
// manager's frame extents), a window found displaced by exactly them is
// moved so that its client area is in the middle. Only in the window's
// first moments, and only for that one displacement: a window the player
// has moved stays where it was put.
void SettleStartPlacement(RunState& run) {
  if (Window() == nullptr || MonotonicNs() > run.placement_look_until_ns) {
    run.placement_look_until_ns = 0;
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(Window(), &top, &left, &bottom, &right) != 0 || (top == 0 && left == 0)) return;
  const SDL_Rect screen = WindowDisplayBounds(run.desktop);
  const int x = screen.x + (screen.w - kScreenWidth) / 2;
  const int y = screen.y + (screen.h - kScreenHeight) / 2;
  int at_x = 0, at_y = 0;
  SDL_GetWindowPosition(Window(), &at_x, &at_y);
  if (at_x == x && at_y == y) {
    run.placement_look_until_ns = 0;
  } else if (at_x == std::int64_t{x} + left && at_y == std::int64_t{y} + top) {  // edges of any size told
    run.placement_look_until_ns = 0;
    CentreWindow(screen);
  }
}

// The desktop now has `mode`, within `bounds` of the screen, or SDL reports
// its drawing resources reset.
void ApplyDisplayMode(const SDL_DisplayMode& mode, bool surfaces_lost, const SDL_Rect& bounds) {
  RunState& run = Run();
  const bool same = mode.w == run.desktop.w && mode.h == run.desktop.h && mode.format == run.desktop.format;
  if (same && !surfaces_lost) return;
  const WindowSystem* system = TheKit()->windowing.system.get();
  const bool scaled = system != nullptr && system->Has(kScaledToFit);
  if (!DesktopModeUsable(mode.w, mode.h, SDL_BYTESPERPIXEL(mode.format), SDL_BYTESPERPIXEL(run.desktop.format), scaled)) {
    LogPrintf("Display mode %dx%d (%d bytes per pixel) cannot be used; closing the window\n", mode.w, mode.h,
              SDL_BYTESPERPIXEL(mode.format));
    CloseWindow();
    return;
  }
  run.desktop = mode;
  SDL_Surface* screen = WindowSurface();
  PixelLayout layout{};
  // As at start-up: a surface the window system converts into (a web page's
  // canvas) is drawn as X8R8G8B8.
  const bool converted = system != nullptr && system->Has(kConvertsSurface);
  if (screen == nullptr || !LayoutForFormat(screen->format->format, &layout, converted)) {
    LogWrite("Drawing surfaces could not be rebuilt; closing the window\n");
    CloseWindow();
    return;
  }
  LogWrite("Display changed: rebuilding drawing surfaces and reloading pictures\n");
  if (layout != ScreenLayout() && !MakeBackBuffer(layout)) FatalExit("The back buffer could not be rebuilt");
  ReloadPictures();
  CentreWindow(bounds);
}

// The desktop's mode changed, or SDL reports its drawing resources reset.
void OnDisplayChange(bool surfaces_lost) {
  ReadRefreshRate();
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
  // The window is centred on the display it is on.
  ApplyDisplayMode(mode, surfaces_lost, WindowDisplayBounds(mode));
}

// The screen's mode changed where SDL does not see it (RandR on X11): the
// same rule with the window system's size and refresh rate; the depth stays.
void OnScreenChange(int width, int height, int refresh_hz) {
  if (refresh_hz > 0) {
    LogPrintf("The screen changed to %dx%d, %d Hz\n", width, height, refresh_hz);
  } else {
    LogPrintf("The screen changed to %dx%d, no refresh rate reported\n", width, height);
  }
  ReadRefreshRate(refresh_hz > 0 ? refresh_hz : kNoRateReported);
  SDL_DisplayMode mode = Run().desktop;
  mode.w = width;
  mode.h = height;
  mode.refresh_rate = refresh_hz;
  // SDL's display bounds are stale here: the screen is the mode.
  ApplyDisplayMode(mode, false, SDL_Rect{0, 0, width, height});
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      CloseWindow();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      RepaintWindow();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      if (Window() != nullptr && (event.data1 != kScreenWidth || event.data2 != kScreenHeight)) {
        SDL_SetWindowSize(Window(), kScreenWidth, kScreenHeight);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      ReacquireInput();
      if (Window() != nullptr) TheKit()->windowing.system->FocusChanged();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Also sent as SDL destroys the window.
      if (Window() != nullptr) TheKit()->windowing.system->FocusChanged();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      ReadRefreshRate();
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (Window() != nullptr && SDL_GetWindowDisplayIndex(Window()) != Run().refresh_display) ReadRefreshRate();
      break;
    default:
      break;
  }
}

void HandleEvent(const SDL_Event& event) {
  if (InputNotice notice; InputNoticeFor(event, &notice)) TakeInputNotice(notice);
  switch (event.type) {
    case SDL_QUIT:
      TheLifecycle().ended = true;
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

// Whether this pass has SDL read its sources: the window system's
// connection, the joypads, device arrival. Reading costs most of an idle
// pass, so it is left out when the window system can tell that nothing
// came and no joypad is attached (SDL reads a joypad's state only then),
// but not for more than kSdlReadAtLeastEvery passes in a row.
bool SdlReadDue(RunState& run, WindowSystem& system, bool always) {
  if (always || ++run.passes_unread >= kSdlReadAtLeastEvery || SDL_NumJoysticks() > 0 ||
      system.MessagesMayBeWaiting()) {
    run.passes_unread = 0;
    return true;
  }
  return false;
}

// Takes and dispatches at most kMessagesPerCall waiting messages (what
// reaches SDL's queue at all is trimmed by event_intake.cpp); `read_always`:
// SDL reads its sources whatever the window system says.
void DispatchMessages(bool read_always) {
  // Only a started platform pumps: its Kit is there.
  EventIntake& intake = TheKit()->video.intake;
  WindowSystem& system = *TheKit()->windowing.system;
  // SDL_PollEvent reads SDL's sources when its queue has been drained; with
  // nothing to read, messages already queued are still taken.
  const bool read = SdlReadDue(Run(), system, read_always);
  if (read || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) {
    SDL_Event event;
    for (int i = 0; i < kMessagesPerCall && SDL_PollEvent(&event) != 0; ++i) {
      EventTaken(intake, event);
      HandleEvent(event);
    }
  }
  EventPassDone(intake);
  if (Run().placement_look_until_ns != 0) SettleStartPlacement(Run());
  // The screen's mode (RandR on X11) is a source of its own, read in the
  // same rhythm: a change is seen within kSdlReadAtLeastEvery passes.
  int width = 0, height = 0, refresh_hz = 0;
  if (read && Window() != nullptr && system.TakeScreenChange(&width, &height, &refresh_hz)) {
    OnScreenChange(width, height, refresh_hz);
  }
  if (Window() != nullptr && system.WindowLost()) {
    LogWrite("The window was destroyed by another program\n");
    CloseWindow();
  }
  const std::string fatal = system.TakeFatalReason();
  if (!fatal.empty()) FatalExit(fatal.c_str());
  if (EndSignalTaken()) TheLifecycle().ended = true;
}

}  // namespace

bool WindowActive() {
  SDL_Window* window = Window();
  if (window == nullptr) return false;
  const Uint32 flags = SDL_GetWindowFlags(window);
  if ((flags & SDL_WINDOW_MINIMIZED) != 0) return false;
  return TheKit()->windowing.system->Active(flags);
}

void CloseWindow() {
  DestroyWindow();
  TheLifecycle().ended = true;
}

// Sleeps until the window system may have a message, and dispatches what
// came, until the window is active or the program must end; the key table
// is read again after a wait.
bool WaitWhileInactive() {
  Lifecycle& g = TheLifecycle();
  if (!g.started || !OnWindowThread()) return !g.ended;
  bool waited = false;
  while (!g.ended && !WindowActive()) {
    waited = true;
    TheKit()->windowing.system->WaitForMessages();
    DispatchMessages(/*read_always=*/true);
  }
  if (waited) Run().pumped_ns = MonotonicNs();  // the wait dispatched all along
  if (waited && !g.ended) RefreshKeyState();
  return !g.ended;
}

int RefuseBeforeStart(const char* operation) {
  LogRefusalOf(Refusal::kBeforeStart, operation, "%s was called while the platform is not started", operation);
  return -1;
}

namespace {

int Pump() {
  Lifecycle& g = TheLifecycle();
  if (g.ended) return -1;
  if (!g.started) return RefuseBeforeStart("ProcessMessage");
  if (!OnWindowThread()) {
    // SDL's window and event calls belong to InitPlatform's thread: nothing
    // is dispatched here (the upkeep pass has nothing this game uses), but
    // an end signal still ends the program, and a program looping here
    // learns from the log why its window does not answer.
    if (!OnUpkeepThread() && !g.told_off_thread.exchange(true)) {
      LogWrite("ProcessMessage was called off InitPlatform's thread: window messages are dispatched only there\n");
    }
    if (EndSignalTaken()) g.ended = true;
    return g.ended ? -1 : 0;
  }
  Run().pumped_ns = MonotonicNs();
  ShowDrawingOnWindow();
  DispatchMessages(/*read_always=*/false);
  if (!WaitWhileInactive()) return -1;
  RefreshKeyState();
  return 0;
}

}  // namespace

int PumpMessages() {
  const int result = Pump();
  // The program now knows it must end: an end signal after this one is
  // noted again, not the process's end (the upkeep pass tells nobody).
  if (result != 0 && !OnUpkeepThread()) EndSignalSeen();
  return result;
}

}  // namespace kit
