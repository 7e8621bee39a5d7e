// The window system on SDL's Wayland driver. SDL makes the window (its
// xdg-shell or libdecor frame, its input); frames are presented into SDL's
// wl_surface by the kit's own presenter (wayland_presenter.h), on an event
// queue of its own, and go through SDL's window surface where that cannot
// be done. Beside SDL, the kit tells the compositor the window's fixed size,
// watches whether the seat has a keyboard (seat_watch.h: a seat with none
// leaves the window active) and logs the window's decorations.
#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/app_log.h"
#include "platform/kit_state.h"
#include "platform/wayland/decorations.h"
#include "platform/wayland/seat_watch.h"
#include "platform/wayland/wayland_presenter.h"
#include "platform/window_system.h"

namespace kit {
namespace {

class WaylandWindowSystem final : public WindowSystem {
 public:
  using WindowSystem::WindowSystem;

  void Attach(SDL_Window* window, PixelLayout layout) override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) return;
    display_ = info.info.wl.display;
    surface_ = info.info.wl.surface;
    if (!seat_.Start(info.info.wl.display)) {
      LogWrite("The compositor did not answer the seat's query: the window counts as active only with the focus\n");
    }
    present_.Start(info.info.wl.display, info.info.wl.surface, layout);
  }

  // SDL 2.26 sends the compositor no minimum or maximum size for a window
  // of a fixed size on xdg-shell (sway, KWin): without them sway tiles the
  // window and KWin offers to resize and maximise it. Set before showing,
  // they crashed SDL.
  void Shown(SDL_Window* window) override {
    SDL_SetWindowMinimumSize(window, kScreenWidth, kScreenHeight);
    SDL_SetWindowMaximumSize(window, kScreenWidth, kScreenHeight);
    shown_ = true;
    LogPrintf("Decorations: %s\n", DescribeDecorations(seat_.OffersServerDecorations()).c_str());
  }

  void Detach() override {
    present_.Stop();
    seat_.Stop();
    display_ = nullptr;
    surface_ = nullptr;
    shown_ = false;
  }

  // Inactive means that another window has the user's input. SDL marks a
  // Wayland window focused only when a keyboard enters it, so on a seat
  // with no keyboard (a kiosk, a touch screen, a compositor started without
  // input devices) it would never be: there nothing else has the input
  // either, and the shown window counts as active. Once a keyboard appears
  // the focus counts again: the window is inactive until the keyboard
  // enters it, and after it leaves.
  bool Active(Uint32 sdl_flags) override {
    if ((sdl_flags & SDL_WINDOW_INPUT_FOCUS) != 0) return true;
    if (!shown_) return false;
    const bool keyboard = seat_.HasKeyboard();
    if (!keyboard && !told_no_keyboard_) {
      told_no_keyboard_ = true;
      LogWrite("The seat has no keyboard: the window counts as active while there is none\n");
    }
    return !keyboard;
  }

  // The window closed by the kit: its surface goes with it.
  void BeforeWindowDestroyed() override {
    surface_ = nullptr;
    shown_ = false;
  }

  // libdecor's title bar is drawn in subsurfaces of SDL's surface, whose
  // state shows only when that surface is committed; frames go into the
  // kit's own subsurface, and a paused game commits nothing at all. So the
  // title bar redrawn for the focus (active or inactive colours) is shown
  // by a commit of SDL's surface with nothing new attached.
  void FocusChanged() override {
    if (!shown_ || surface_ == nullptr || wl_display_get_error(display_) != 0) return;
    wl_surface_commit(surface_);
    wl_display_flush(display_);
  }

  bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns) override {
    return present_.Show(frame, changed, at_vblank, period_ns);
  }
  bool ShowWhole(const Surface& frame) override { return present_.ShowWhole(frame); }
  void ForgetScreen() override { present_.ForgetScreen(); }

  // The compositor gone (or the connection broken by a protocol error):
  // SDL then only asks the program to quit, which would end it with 0 and
  // no word of why. It ends as on a lost X connection instead.
  std::string TakeFatalReason() override {
    if (display_ == nullptr || told_lost_) return {};
    const int error = wl_display_get_error(display_);
    if (error == 0) return {};
    told_lost_ = true;
    return std::string("the connection to the Wayland compositor was lost (") + std::strerror(error) + ")";
  }

  WaylandPresentReport PresentReport() const { return present_.Report(); }

 private:
  // Frames into SDL's wl_surface from buffers of the kit's own; let go
  // before the window is destroyed (Detach).
  WaylandPresentPath present_;
  // Whether the seat has a keyboard, and the compositor's decoration offer.
  SeatWatch seat_;
  // SDL's connection and the window's surface, while the window is attached.
  wl_display* display_ = nullptr;
  wl_surface* surface_ = nullptr;
  bool shown_ = false;
  bool told_no_keyboard_ = false;
  bool told_lost_ = false;
};

}  // namespace

std::unique_ptr<WindowSystem> MakeWaylandWindowSystem(unsigned flags) {
  return std::make_unique<WaylandWindowSystem>(flags);
}

WaylandPresentReport WaylandPresentStatistics() {
  const Kit* kit = TheKit();
  const auto* wayland = kit != nullptr ? dynamic_cast<const WaylandWindowSystem*>(kit->windowing.system.get()) : nullptr;
  return wayland != nullptr ? wayland->PresentReport() : WaylandPresentReport{};
}

}  // namespace kit
