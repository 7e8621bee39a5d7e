// A template for a new window system: every role one fills, with what the
// kit expects of it and what it gets when the role is left out. Copy this
// file into kit/platform/<name>/, rename Template to the name, keep the
// roles the window system does its own way and delete the rest (each one
// below only does what leaving it out does: it calls the default). Then
// list the maker in the platform's table (kit/platform/<platform>/
// window_systems.cpp) for the SDL driver it serves, and add the folder to
// KIT_PLATFORM_FOLDERS in cmake/platforms/<platform>.cmake. docs/porting.md
// has the rest of a port.
//
// A driver that needs nothing beside SDL needs no file of its own: its
// entry makes MakePlainWindowSystem (plain/), which is this template with
// every role left out. Start from here when it needs one role or more: its
// own way of showing frames, a clock for the vertical blank, a connection
// to sleep on, a focus rule SDL gets wrong.
//
// This file is built into the unit tests (tests/CMakeLists.txt), which run
// the kit on it, so it keeps up with window_system.h.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/window_system.h"

namespace kit {
namespace {

class TemplateWindowSystem final : public WindowSystem {
 public:
  // `flags` come from the table entry (below), never from the window system
  // itself: the kit's shared code asks them, never the driver's name.
  using WindowSystem::WindowSystem;

  // Runs after the window is destroyed and before SDL's video is shut: let
  // go of whatever watches the window system (a connection of its own, a
  // handler put in). Nothing of the window is left to use by then.
  ~TemplateWindowSystem() override = default;

  // --- the window ---------------------------------------------------------

  // The window is made and its surface is in `layout` (the back buffer's
  // pixel layout). Start what presents into it and watches it: find the
  // window system's own handle of the window (SDL_GetWindowWMInfo), open a
  // connection of its own. Failing here must not end the run: log why and
  // leave Present declining, so frames go through SDL's window surface.
  // Default: nothing.
  void Attach(SDL_Window* window, PixelLayout layout) override { WindowSystem::Attach(window, layout); }

  // The window has just been shown for the first time: tell the window
  // system what it only takes from a shown window (Wayland's minimum and
  // maximum size). Default: nothing.
  void Shown(SDL_Window* window) override { WindowSystem::Shown(window); }

  // The window is about to be destroyed (the Kit is released, or a start
  // failed after the window was made): let go of what presents into it.
  // Present is not called after this until the next Attach. Default:
  // nothing.
  void Detach() override { WindowSystem::Detach(); }

  // Just before SDL destroys the window, whether the kit closes it or
  // another program destroyed it first (X11 queues an unmap of a window
  // that is gone, so SDL's destroy finds the server in order). Default:
  // nothing.
  void BeforeWindowDestroyed() override { WindowSystem::BeforeWindowDestroyed(); }

  // --- presenting a frame -------------------------------------------------

  // Show `frame` in the window. It differs from the frame shown before only
  // in `changed` (the recorder's changed areas; no pixel needs comparing),
  // unless ForgetScreen came between. With `at_vblank`, show it at the
  // vertical blank after the last frame's (`period_ns` is the display's
  // refresh period) and return once it is shown; without, at once.
  // Return false to decline: the kit then waits for the vertical blank
  // itself (WaitForVerticalBlank, else its own grid) and shows the whole
  // frame through SDL's window surface. Decline a frame that cannot be
  // shown within a few refresh periods (a server that stopped answering)
  // rather than wait: the game must not stall with the display. While
  // waiting, the call lock may be lent to the upkeep pass
  // (core/call_lock.h says what that pass may do meanwhile). Default:
  // declines every frame.
  bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns) override {
    return WindowSystem::Present(frame, changed, at_vblank, period_ns);
  }

  // Show the whole of `frame` at once, the window system's own way (the
  // window was exposed, or has just been shown). Return false to leave it
  // to the kit, which shows it through SDL's window surface and then calls
  // ForgetScreen. Default: false.
  bool ShowWhole(const Surface& frame) override { return WindowSystem::ShowWhole(frame); }

  // The kit drew in the window through SDL's window surface (a repaint,
  // drawing on the window itself): what the window shows is no longer what
  // Present last sent, so the next Present sends the whole frame. Default:
  // nothing (a window system that declines every frame keeps no record).
  void ForgetScreen() override { WindowSystem::ForgetScreen(); }

  // Lend memory of the window system's own for the back buffer, so that
  // frames are drawn where Present shows them from and no copy is made
  // (X Present lends its shared-memory pixmap once the server has let it
  // go). Asked before every write to the back buffer: `back` is the back
  // buffer now, differing from the last frame given to Present only in
  // `unsent` (anywhere after ForgetScreen). Return memory holding `back`'s
  // pixels (copy in what it lacks), which nothing else reads or writes
  // until the next Present; or an empty surface, and the kit keeps the
  // back buffer in SDL's window surface or a buffer of its own. Memory once
  // lent must stay readable until the window system is destroyed (the kit
  // may still copy out of it after Detach). Default: lends nothing.
  Surface LendBuffer(const Surface& back, const ChangedAreas& unsent) override {
    return WindowSystem::LendBuffer(back, unsent);
  }

  // Wait for the display's next vertical blank by the window system's own
  // clock (a display link, a compositor's frame callback), for frames the
  // kit shows through SDL's window surface; `period_ns` is the refresh
  // period SDL reports. Return false where there is no such clock: the
  // kit then sleeps until the next point on a grid of the refresh period.
  // Default: false.
  bool WaitForVerticalBlank(std::int64_t period_ns) override { return WindowSystem::WaitForVerticalBlank(period_ns); }

  // --- messages and the inactive wait ---------------------------------------

  // The inactive wait's sleep: return at once when SDL's queue holds a
  // message or an end signal was taken; otherwise sleep until the window
  // system's connection has input, an end signal arrives, or a bounded
  // time (a tenth of a second at most: SDL keeps timed states of its own)
  // has passed. Never sleep without a bound, and never spin. Default: the
  // operating system's wait, looking again every 10 ms.
  void WaitForMessages() override { WindowSystem::WaitForMessages(); }

  // Whether messages may have come since SDL last read the window system.
  // Answer false only when it is cheap to be sure nothing did (the
  // connection has nothing to read and nothing is buffered): the pump then
  // leaves SDL's sources unread on that pass, which is most of what an idle
  // pass costs (SDL still reads them every few passes). When in doubt,
  // true. Default: true.
  bool MessagesMayBeWaiting() override { return WindowSystem::MessagesMayBeWaiting(); }

  // Whether the window, which is not minimised, is the active one: the game
  // pauses (every operation waits) while it is not. `sdl_flags` are SDL's
  // flags for the window. Default: with kReportsFocus, whether SDL says it
  // has the input focus; without, always.
  bool Active(Uint32 sdl_flags) override { return WindowSystem::Active(sdl_flags); }

  // The window gained or lost the focus (SDL's window event, taken by the
  // pump after SDL handled what came with it): bring what shows the focus
  // up to date where the program draws it itself (Wayland's libdecor title
  // bar shows its new colours only with the window's next commit). Look,
  // never block. Default: nothing.
  void FocusChanged() override { WindowSystem::FocusChanged(); }

  // A window-system message SDL passed on (SDL_SYSWMEVENT), from SDL's
  // event filter, on the thread that pumps SDL's events: look, never block
  // (X11 learns here that its window was destroyed). Default: ignored.
  void NoteSystemMessage(const SDL_SysWMmsg& message) override { WindowSystem::NoteSystemMessage(message); }

  // --- trouble --------------------------------------------------------------

  // Whether another program destroyed the window: the pump then logs it and
  // ends the game as if it were closed. Asked after every pump pass, so
  // keep it cheap. Default: never.
  bool WindowLost() override { return WindowSystem::WindowLost(); }

  // A change of the screen's mode that SDL does not report (RandR on X11):
  // true once per change, with the new size and refresh rate (0 when not
  // known); the kit then checks the mode as it does SDL's. Default: none.
  bool TakeScreenChange(int* width, int* height, int* refresh_hz) override {
    return WindowSystem::TakeScreenChange(width, height, refresh_hz);
  }

  // A failure of the window system that must end the process (an error on
  // SDL's own connection, say): described once, then empty. The kit logs
  // it, shuts down and exits. Default: none.
  std::string TakeFatalReason() override { return WindowSystem::TakeFatalReason(); }
};

// What runs before SDL's video starts, where SDL's start could hang or fail
// without a word (X11: XOpenDisplay waits for ever on a server that accepts
// and never answers). Most platforms have none: their table names no
// preflight maker (null), and this class goes.
class TemplatePreflight final : public VideoPreflight {
 public:
  // One attempt to reach the display, failures retried within `time_left`.
  // kNoDisplay after logging why (the start then fails with that line in
  // the log); kAbsent when there is nothing to look at (the start goes on
  // as without a preflight); what it opened stays open until the next
  // attempt or the object's end, so SDL reaches a display that is still up.
  Result Reach(std::chrono::milliseconds time_left) override { return Result::kReady; }

  // The screen's depth in bits, once reached (the kit refuses a desktop of
  // too few bits before making a window); 0 when not known.
  int ScreenDepth() const override { return 0; }

  // SDL's video started but on another driver than the display reached
  // here (`driver`): log it; the start is tried again.
  void NoteMissed(const char* driver) override {}
};

}  // namespace

std::unique_ptr<WindowSystem> MakeTemplateWindowSystem(unsigned flags) {
  return std::make_unique<TemplateWindowSystem>(flags);
}

std::unique_ptr<VideoPreflight> MakeTemplatePreflight() { return std::make_unique<TemplatePreflight>(); }

namespace {

// The table entry, as it goes into the platform's window_systems.cpp: the
// SDL driver's name (as SDL_GetCurrentVideoDriver gives it; case is
// ignored), the flags (window_system.h: whether the window reports focus,
// has plain memory for a surface, may run threads, shows nothing, keeps
// its surface's components the other way round, is scaled to fit) and the
// maker. A null driver makes it the platform's default for drivers not
// listed.
constexpr WindowSystemEntry kTemplateTable[] = {
    {"template", kReportsFocus | kHasThreads, MakeTemplateWindowSystem},
};

}  // namespace

// In a platform's window_systems.cpp this is
//   extern const PlatformWindowing kThisPlatformWindowing{kTable, MakeXPreflight};
// with the preflight's maker, or nullptr for none.
extern const PlatformWindowing kTemplateWindowing{kTemplateTable, MakeTemplatePreflight};

}  // namespace kit
