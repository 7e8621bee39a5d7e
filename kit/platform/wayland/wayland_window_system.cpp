// The window system on SDL's Wayland driver. SDL makes the window (its
// xdg-shell or libdecor frame, its input); frames are presented into SDL's
// wl_surface by the kit's own presenter (wayland_presenter.h), on an event
// queue of its own, and go through SDL's window surface where that cannot
// be done.
#include <SDL.h>
#include <SDL_syswm.h>

#include <memory>

#include "platform/kit_state.h"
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
    present_.Start(info.info.wl.display, info.info.wl.surface, layout);
  }

  void Detach() override { present_.Stop(); }

  bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns) override {
    return present_.Show(frame, changed, at_vblank, period_ns);
  }
  bool ShowWhole(const Surface& frame) override { return present_.ShowWhole(frame); }
  void ForgetScreen() override { present_.ForgetScreen(); }

  WaylandPresentReport PresentReport() const { return present_.Report(); }

 private:
  // Frames into SDL's wl_surface from buffers of the kit's own; let go
  // before the window is destroyed (Detach).
  WaylandPresentPath present_;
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
