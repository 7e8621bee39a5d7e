// See wayland_presenter.h.
#include "platform/wayland/wayland_presenter.h"

namespace kit {

class WaylandPresenter {};

WaylandPresentPath::WaylandPresentPath() = default;
WaylandPresentPath::~WaylandPresentPath() = default;

void WaylandPresentPath::Start(wl_display* display, wl_surface* surface, PixelLayout layout) {}

void WaylandPresentPath::Stop() { presenter_.reset(); }

bool WaylandPresentPath::Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank,
                              std::int64_t period_ns) {
  return false;
}

bool WaylandPresentPath::ShowWhole(const Surface& frame) { return false; }

void WaylandPresentPath::ForgetScreen() {}

WaylandPresentReport WaylandPresentPath::Report() const { return WaylandPresentReport{}; }

}  // namespace kit
