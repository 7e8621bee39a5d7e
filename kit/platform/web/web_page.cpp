// The game's window on a web page: the canvas the frames are put on
// (Module.canvas), whether the game may run (the page shown, its browser
// window focused and the canvas holding the keys), told to the page as it
// changes, and the presenter that waits for the browser's next animation
// frame, which paces frames there, and puts on the canvas only what changed.
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "os/os.h"
#include "platform/kit_settings.h"
#include "platform/window_system.h"

namespace kit {
namespace {

// Why the game may not run, as the page is told it (Module.onActivity):
// "playing"; "hidden" (another tab, minimised); "window" (the browser's
// window has not got the focus: another window is in front, or the browser
// reports no focus at all, as a headless one may); "keys" (another element
// of the page has the keyboard). Told once each time it changes, so the
// page's status says what the kit does rather than guessing it.
EM_JS(int, PageActivity, (), {
  var canvas = Module["canvas"];
  var state = document.hidden ? "hidden"
            : !document.hasFocus() ? "window"
            : canvas === undefined || document.activeElement !== canvas ? "keys"
            : "playing";
  if (Module["kitActivity"] !== state) {
    Module["kitActivity"] = state;
    if (typeof Module["onActivity"] === "function") Module["onActivity"](state);
  }
  return state === "playing";
});

// A hidden page gets no animation frames, so the game, waiting for one
// below, cannot look at the page: the page is told at once that it is
// paused. Once it is shown the game's next look tells it again.
EM_JS(void, WatchVisibility, (), {
  if (Module["kitWatchesVisibility"]) return;
  Module["kitWatchesVisibility"] = true;
  document.addEventListener("visibilitychange", function() {
    if (!document.hidden || Module["kitActivity"] === "hidden") return;
    Module["kitActivity"] = "hidden";
    if (typeof Module["onActivity"] === "function") Module["onActivity"]("hidden");
  });
});

// The inactive wait: until something that may make the game active again
// happens on the page (shown, focused, the keyboard moving, a click or a
// touch) or `timeout_ms` has passed, instead of looking every few
// milliseconds. (A page's timers are cheap, but a hundred wake-ups a second
// in a tab nobody looks at are not nothing.)
EM_ASYNC_JS(void, WaitForPageChange, (int timeout_ms), {
  await new Promise(function(resolve) {
    var kinds = ["visibilitychange", "focus", "blur", "focusin", "focusout", "pointerdown", "touchstart", "keydown"];
    var timer = 0;
    function wake() {
      clearTimeout(timer);
      kinds.forEach(function(kind) { window.removeEventListener(kind, wake, true); });
      document.removeEventListener("visibilitychange", wake, true);
      resolve();
    }
    kinds.forEach(function(kind) { window.addEventListener(kind, wake, true); });
    document.addEventListener("visibilitychange", wake, true);
    timer = setTimeout(wake, timeout_ms);
  });
});

// Long enough that a waiting page costs next to nothing, short enough for
// SDL's own timed states.
constexpr int kInactiveLookMs = 250;

// A hidden page gets no animation frames: the game then waits here until
// it is shown again, as it would in the inactive-window wait.
EM_ASYNC_JS(void, NextAnimationFrame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

// The canvas's 2D context and an ImageData over the frame's RGBA copy in
// the module's memory, made again when the canvas or the memory changed
// (memory growth replaces the buffer; a canvas resized is cleared). 1 when
// the canvas may not hold the last frame put: the next put is whole.
// The context is opaque (alpha: false): every pixel put is, and the browser
// then need not keep the canvas's alpha nor blend it over the page when it
// composites a changed frame.
EM_JS(int, ReadyCanvas, (const std::uint8_t* rgba, int width, int height), {
  var canvas = Module["canvas"];
  if (!canvas) return -1;
  var s = Module["kitScreen"];
  var fresh = !s || s.canvas !== canvas || s.width !== canvas.width || s.height !== canvas.height;
  if (fresh) {
    var context = canvas.getContext("2d", { alpha: false });
    if (!context) return -1;
    s = Module["kitScreen"] = { canvas: canvas, context: context, width: canvas.width, height: canvas.height };
  }
  if (fresh || s.buffer !== HEAPU8.buffer || s.at !== rgba) {
    s.buffer = HEAPU8.buffer;
    s.at = rgba;
    s.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
  }
  return fresh ? 1 : 0;
});

// Puts the areas (x, y, width, height each) of the frame's copy on the
// canvas; for a frame of the game's loop (`frame`), then tells the page a
// frame was shown (Module.onFrameShown, for whoever watches frames).
EM_JS(void, PutAreas, (const int* areas, int count, int frame), {
  var s = Module["kitScreen"];
  for (var i = 0; i < count; ++i) {
    var a = (areas >> 2) + 4 * i;
    s.context.putImageData(s.image, 0, 0, HEAP32[a], HEAP32[a + 1], HEAP32[a + 2], HEAP32[a + 3]);
  }
  if (frame && typeof Module["onFrameShown"] === "function") Module["onFrameShown"](count);
});

// The canvas keeps its components as R, G, B, A bytes; the back buffer's
// X8R8G8B8 pixels are converted into a copy of the frame in that order,
// only where the frame changed, and only those areas are put. A frame that
// changed nothing puts nothing, and still waits for the animation frame.
// The whole canvas is put again as often as the kit's settings say
// (KitSettings::whole_frame_every_ns), as on the desktop: whatever else
// reached the canvas goes.
class CanvasPresenter {
 public:
  // False when this frame cannot be put this way (no canvas, or a back
  // buffer of 16-bit pixels): the caller shows it through SDL's surface.
  bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank) {
    if (!Ready(frame)) return false;
    if (at_vblank) NextAnimationFrame();
    return Put(frame, &changed);
  }

  // The whole frame at once (the start, a repaint).
  bool ShowWhole(const Surface& frame) { return Ready(frame) && Put(frame, nullptr); }

  void ForgetScreen() { whole_ = true; }

 private:
  bool Ready(const Surface& frame) {
    if (frame.layout != PixelLayout::kXrgb8888) return false;
    const std::size_t size = static_cast<std::size_t>(frame.width) * frame.height * 4;
    if (rgba_.size() != size) {
      rgba_.assign(size, 0);
      whole_ = true;
    }
    return true;
  }

  // The areas of `changed`, or the whole frame (null, or when due).
  bool Put(const Surface& frame, const ChangedAreas* changed) {
    const int canvas = ReadyCanvas(rgba_.data(), frame.width, frame.height);
    if (canvas < 0) return false;
    const std::int64_t now = MonotonicNs();
    const std::int64_t every = Settings().whole_frame_every_ns;
    if (changed == nullptr || canvas == 1 || (every > 0 && now - last_whole_ns_ >= every)) whole_ = true;
    areas_.clear();
    if (whole_) {
      Convert(frame, PixelRect{0, 0, frame.width, frame.height});
      last_whole_ns_ = now;
      whole_ = false;
    } else {
      for (const PixelRect& r : *changed) Convert(frame, r);
    }
    PutAreas(areas_.data(), static_cast<int>(areas_.size() / 4), changed != nullptr);
    return true;
  }

  void Convert(const Surface& frame, const PixelRect& area) {
    const PixelRect r = Intersection(area, PixelRect{0, 0, frame.width, frame.height});
    if (r.Empty()) return;
    for (int y = r.y0; y < r.y1; ++y) {
      const std::uint32_t* from = frame.Row<std::uint32_t>(y) + r.x0;
      auto* to = reinterpret_cast<std::uint32_t*>(rgba_.data()) + static_cast<std::size_t>(y) * frame.width + r.x0;
      for (int x = r.x0; x < r.x1; ++x) {
        const std::uint32_t p = *from++;
        // Little-endian R, G, B, A bytes from 0xXXRRGGBB; the canvas's
        // alpha is always opaque.
        *to++ = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
      }
    }
    areas_.insert(areas_.end(), {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
  }

  std::vector<std::uint8_t> rgba_;
  std::vector<int> areas_;
  bool whole_ = true;
  std::int64_t last_whole_ns_ = 0;
};

class WebPage final : public WindowSystem {
 public:
  using WindowSystem::WindowSystem;
  // The runtime ends the program once the game returns (and the page hears
  // of it, Module.onExit) only when the game was last resumed by a timer,
  // never by an animation frame: a short sleep at shut-down makes the last
  // resumption a timer's.
  ~WebPage() override { emscripten_sleep(0); }
  void Attach(SDL_Window*, PixelLayout) override { WatchVisibility(); }
  bool Active(Uint32) override { return PageActivity() != 0; }
  void WaitForMessages() override {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
    WaitForPageChange(kInactiveLookMs);
  }
  // Gives the browser control until its next animation frame, its vertical
  // blank (Asyncify unwinds the game's stack and resumes it then), and
  // puts the frame's changes on the canvas within that animation frame.
  bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t) override {
    return presenter_.Present(frame, changed, at_vblank);
  }
  bool ShowWhole(const Surface& frame) override { return presenter_.ShowWhole(frame); }
  void ForgetScreen() override { presenter_.ForgetScreen(); }
  bool WaitForVerticalBlank(std::int64_t) override {
    NextAnimationFrame();
    return true;
  }
  void Detach() override { presenter_ = CanvasPresenter{}; }

 private:
  CanvasPresenter presenter_;
};

// A page has no threads, and the upkeep pass has nothing to do for this
// game (off the window's thread ProcessMessage dispatches nothing): the
// frame loop, which gives the browser control at every PresentFrame, stands
// in for it. SDL's window surface on the canvas keeps its components as
// X8B8G8R8; it shows frames only where the presenter above cannot (a
// 16-bit back buffer, no canvas). The page scales the canvas to the
// browser's window, so a small screen (a phone's) is played on.
constexpr WindowSystemEntry kTable[] = {
    {nullptr, kReportsFocus | kConvertsSurface | kScaledToFit, [](unsigned flags) -> std::unique_ptr<WindowSystem> {
       return std::make_unique<WebPage>(flags);
     }},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, nullptr};

}  // namespace kit
