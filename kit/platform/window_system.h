// The window system beside SDL: what the kit does on one platform that SDL
// does not do for it, behind one interface. Like a video-driver table, each
// implementation declares what it can do in flags and callers test the
// flags, never a driver's name. The implementation is chosen once, from the
// driver SDL picked (ChooseWindowSystem); each platform lists its own in a
// table (window_systems.cpp in its folder under kit/platform/), and a driver
// missing from the table gets the platform's default entry, never one
// assumed to be always focused.
//
// The implementations: x11/ (X Present, the X error watch, the wait on the
// X connection), wayland/ (presentation into SDL's wl_surface), windows/ (the window class, the input method, DPI
// awareness, the DwmFlush wait), web/ (the page's focus and animation
// frame), plain/ (the drivers that need nothing beside SDL: KMS,
// offscreen, macOS's cocoa). A new one starts from template/, which has
// every role with what the kit expects of it (a role added here goes there
// too).
#pragma once

#include <SDL.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "core/surface.h"
#include "draw/draw_list.h"

struct SDL_SysWMmsg;

namespace kit {

enum WindowSystemFlag : unsigned {
  // The window gains and loses the input focus, and the game pauses while it
  // has not got it. Without this flag the window counts as active whenever
  // it is not minimised (a driver with no window manager to give focus).
  kReportsFocus = 1u << 0,
  // SDL's window surface is plain memory (shared memory on X11, a GDI bitmap
  // on Windows): no OpenGL-backed surface is asked for, which costs several
  // times more CPU per frame where OpenGL is emulated.
  kPlainFramebuffer = 1u << 1,
  // Threads can run here: the upkeep thread is started.
  kHasThreads = 1u << 2,
  // Shows nothing anywhere: taken only when SDL_VIDEODRIVER names it.
  kShowsNothing = 1u << 3,
  // The window surface may keep its components the other way round
  // (X8B8G8R8, a web page's canvas): the back buffer is drawn as X8R8G8B8
  // and converted as it is shown.
  kConvertsSurface = 1u << 4,
  // The window is shown scaled to whatever room it is given (a web page's
  // canvas, which the page fits to the browser's window): a screen smaller
  // than 640x480 is no reason to refuse, at start or after a change.
  kScaledToFit = 1u << 5,
};

class WindowSystem {
 public:
  explicit WindowSystem(unsigned flags) : flags_(flags) {}
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;
  // Runs after the window is destroyed and before SDL's video is shut:
  // whatever watches the window system let go.
  virtual ~WindowSystem() = default;

  unsigned Flags() const { return flags_; }
  bool Has(WindowSystemFlag flag) const { return (flags_ & flag) != 0; }

  // --- the window ---------------------------------------------------------
  // The new window, its surface made in `layout`: what presents into it and
  // watches it starts.
  virtual void Attach(SDL_Window* window, PixelLayout layout) {}
  // Just after the window is first shown: what the window system can only
  // tell a shown window (Wayland: its fixed size; SDL 2.26 crashed when it
  // was set before).
  virtual void Shown(SDL_Window* window) {}
  // Before the window is destroyed: what presents into it is let go.
  virtual void Detach() {}
  // Just before SDL destroys the window (closed by the kit, or at
  // shut-down), whether or not another program destroyed it first.
  virtual void BeforeWindowDestroyed() {}

  // --- presenting a frame -------------------------------------------------
  // Shows `frame`, which differs from the frame shown before only in
  // `changed`, in the window: at the vertical blank after the last frame's
  // when `at_vblank` (`period_ns` is the display's refresh period). False
  // when this window system has no way of its own, or cannot show this
  // frame in time: the caller paces the frame and shows it through SDL's
  // window surface.
  virtual bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns) {
    return false;
  }
  // Shows the whole of `frame` at once, its own way (the window was
  // exposed or has just been shown); false where the window system has no
  // way of its own for it, or it failed: the caller shows it through SDL's
  // window surface.
  virtual bool ShowWhole(const Surface& frame) { return false; }
  // The window was drawn in through SDL's surface: the next Present sends
  // the whole frame.
  virtual void ForgetScreen() {}
  // Memory of the window system's own that the back buffer may be drawn
  // in and Present show from without a copy (X Present's shared-memory
  // pixmap the server has let go), asked for before each write to the
  // back buffer. `back` is the back buffer as it is now, which differs
  // from the last frame given to Present only in `unsent` (anywhere, after
  // ForgetScreen). The memory returned holds `back`'s pixels (the window
  // system copies in what it lacked) and may be written until the next
  // Present. Empty (no pixels) where there is none now: the caller moves
  // the back buffer elsewhere, copying it out of memory lent before, which
  // stays readable until the window system is destroyed.
  virtual Surface LendBuffer(const Surface& back, const ChangedAreas& unsent) { return {}; }
  // Waits for the display's next vertical blank by the window system's own
  // clock, for a display refreshing every `period_ns`; false where it has
  // none (the caller waits on a grid of the refresh period).
  virtual bool WaitForVerticalBlank(std::int64_t period_ns) { return false; }

  // --- messages and the inactive wait ---------------------------------------
  // Returns when the pump may have something to do: at once when SDL's
  // queue holds a message or an end signal is noted; otherwise when the
  // window system's connection has input, an end signal arrives, or a
  // bounded time has passed (SDL keeps a few timed states of its own, a
  // focus change held back after a mode change among them).
  virtual void WaitForMessages();
  // Whether messages may have come since SDL last read the window system:
  // false only when this window system can tell cheaply that none did (its
  // connection has nothing to read). A pass of the pump that finds nothing
  // waiting then leaves SDL's sources unread, which is most of what an idle
  // pass would cost.
  virtual bool MessagesMayBeWaiting() { return true; }
  // Whether the window, not minimised, is active: `sdl_flags` are SDL's
  // flags for it.
  virtual bool Active(Uint32 sdl_flags);
  // SDL told the window, which is still there, gained or lost the focus,
  // once SDL has handled what came with it (Wayland: libdecor has redrawn
  // the title bar in its new colours, which shows only with the window's
  // next commit).
  virtual void FocusChanged() {}
  // A window-system message SDL passed on (SDL_SYSWMEVENT), from SDL's
  // event filter.
  virtual void NoteSystemMessage(const SDL_SysWMmsg& message) {}

  // --- trouble --------------------------------------------------------------
  // Whether another program destroyed the window.
  virtual bool WindowLost() { return false; }
  // The screen's mode changed where SDL does not report it (RandR on X11):
  // its new size and refresh rate (0 when unknown).
  virtual bool TakeScreenChange(int* width, int* height, int* refresh_hz) { return false; }
  // A failure of the window system that must end the process, described
  // once; empty when there is none.
  virtual std::string TakeFatalReason() { return {}; }

 private:
  unsigned flags_;
};

// What runs before SDL's video starts and reaches the display itself first
// (the X probe: XOpenDisplay, which SDL_Init calls, would wait for ever on a
// server that accepts a connection but never answers).
class VideoPreflight {
 public:
  // kAbsent: nothing there to look at (no compositor to connect to): the
  // start goes on as on a platform with no preflight.
  enum class Result { kReady, kNoDisplay, kAbsent };
  virtual ~VideoPreflight() = default;
  // One attempt, failures retried within `time_left`; kNoDisplay after
  // logging why. What it opened stays open until the next attempt or the
  // object's end, so SDL reaches a display that is still up.
  virtual Result Reach(std::chrono::milliseconds time_left) = 0;
  // The screen's depth in bits once reached (0 when not known).
  virtual int ScreenDepth() const = 0;
  // SDL's video started but did not reach the display reached here (it
  // chose `driver`): logs it before the start is tried again.
  virtual void NoteMissed(const char* driver) = 0;
};

// One entry of a platform's table: an SDL video driver (null: the default
// for any driver not listed), the flags its window system has, and how it
// is made.
struct WindowSystemEntry {
  const char* driver;
  unsigned flags;
  std::unique_ptr<WindowSystem> (*make)(unsigned flags);
};

// What a platform has (window_systems.cpp in the platform's folder): its
// table of drivers, looked at first (an entry with a null driver takes any
// driver), and the step before SDL's video starts (null: none). After the
// platform's own entries come those every platform shares
// (window_system.cpp): SDL's drivers that show nothing, and the default for
// a driver no table lists, which is taken to report focus.
struct PlatformWindowing {
  std::span<const WindowSystemEntry> table;
  std::unique_ptr<VideoPreflight> (*make_preflight)();
};
extern const PlatformWindowing kThisPlatformWindowing;

// --- the implementations' makers ----------------------------------------------

std::unique_ptr<WindowSystem> MakePlainWindowSystem(unsigned flags);

// --- window_system.cpp -------------------------------------------------------

// The step before SDL's video starts where the platform has one, or null.
std::unique_ptr<VideoPreflight> MakeVideoPreflight();

// The table's entry for `driver` (case ignored, as SDL does), or its default.
const WindowSystemEntry& WindowSystemEntryFor(const char* driver);
// The window system for the driver SDL chose.
std::unique_ptr<WindowSystem> ChooseWindowSystem(const char* driver);

}  // namespace kit
