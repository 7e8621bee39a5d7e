// Presentation on Wayland into SDL's window (a subsurface of the kit's own
// over SDL's wl_surface), from wl_shm buffers of the kit's own, on an event
// queue of the kit's own (so what the compositor sends SDL stays SDL's, and
// what it sends the kit never goes through SDL's event loop).
#pragma once

#include <cstdint>
#include <memory>

#include "core/surface.h"
#include "draw/draw_list.h"

struct wl_display;
struct wl_surface;

namespace kit {

// What the presenter did, for tests and benchmarks.
struct WaylandPresentReport {
  bool active = false;
  std::uint64_t frames = 0;            // Show calls that succeeded
  std::uint64_t frames_unchanged = 0;  // of which attached nothing
  std::uint64_t commits = 0;           // buffers committed to the surface
  std::uint64_t frames_late = 0;       // committed, no frame callback in time
  std::uint64_t pixels_sent = 0;       // the damaged areas, summed
};

class WaylandPresenter;  // wayland_presenter.cpp

// The Wayland window system's presentation for one window: started when it
// attaches to the window and stopped before the window goes.
class WaylandPresentPath {
 public:
  WaylandPresentPath();
  WaylandPresentPath(const WaylandPresentPath&) = delete;
  WaylandPresentPath& operator=(const WaylandPresentPath&) = delete;
  ~WaylandPresentPath();

  // Starts presenting into `surface` of SDL's connection `display`, for
  // frames in `layout`. Logs which path frames take.
  void Start(wl_display* display, wl_surface* surface, PixelLayout layout);
  void Stop();
  bool Active() const { return presenter_ != nullptr; }

  // Shows `frame`, which differs from the frame shown before only in
  // `changed`: paced by the compositor's frame callbacks when `at_vblank`.
  // False when the presenter is not active or has just stopped: the caller
  // then shows the frame through SDL's window surface.
  bool Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns);
  // Shows the whole of `frame` at once (the window was exposed, or has
  // just been shown).
  bool ShowWhole(const Surface& frame);
  // The window was drawn in by other means: the next frame is sent whole.
  void ForgetScreen();

  WaylandPresentReport Report() const;

 private:
  std::unique_ptr<WaylandPresenter> presenter_;
};

// The started platform's report; empty where frames take another path.
// Call under the call lock.
WaylandPresentReport WaylandPresentStatistics();

}  // namespace kit
