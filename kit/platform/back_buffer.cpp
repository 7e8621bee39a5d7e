// The back buffer and the draw target: where the back buffer lives (the
// window's own surface or a buffer of ours), the drawing recorded for it
// (draw/draw_list.h: done only where the frame changes, when something needs
// its pixels), and its presentation in the window.
#include <cstring>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "draw/draw_list.h"
#include "os/os.h"
#include "platform/kit_internal.h"
#include "platform/kit_settings.h"
#include "platform/kit_state.h"
#include "platform/window_system.h"
#include <actionkit.h>

namespace kit {
namespace {

// The started platform's back buffer; with none, an empty one that nothing
// fills (every operation on it finds no pixels and does nothing).
BackBufferStore& Back() {
  static BackBufferStore none;
  Kit* kit = TheKit();
  return kit != nullptr ? kit->back_buffer : none;
}

// The started platform's draw target; with none, no target (0): the
// operations that draw find nothing to draw on.
int DrawTarget() {
  const Kit* kit = TheKit();
  return kit != nullptr ? kit->run.draw_target : 0;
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

// Whether `screen` holds pixels in `layout` itself, so the kit can draw
// straight into it.
bool DrawableInPlace(const SDL_Surface* screen, PixelLayout layout) {
  switch (screen->format->format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_ARGB8888:
      return layout == PixelLayout::kXrgb8888;
    case SDL_PIXELFORMAT_RGB565:
      return layout == PixelLayout::kRgb565;
    default:
      return false;
  }
}

// A window surface of the back buffer's size in pixels but another order
// of their components (the web page's canvas is X8B8G8R8): the back buffer
// stays a buffer of ours, and each frame shown is converted into the
// surface. False when there is no such surface.
bool ShowConverted(const Surface& back) {
  SDL_Surface* screen = WindowSurface();
  if (screen == nullptr || screen->w < kScreenWidth || screen->h < kScreenHeight ||
      static_cast<int>(SDL_BYTESPERPIXEL(screen->format->format)) != BytesPerPixel(back.layout)) {
    return false;
  }
  const Uint32 from = back.layout == PixelLayout::kXrgb8888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
  return SDL_ConvertPixels(kScreenWidth, kScreenHeight, from, back.pixels, back.pitch, screen->format->format,
                           screen->pixels, screen->pitch) == 0;
}

void FillBlack(const Surface& surface) {
  const auto row_bytes = static_cast<std::size_t>(surface.width) * BytesPerPixel(surface.layout);
  for (int y = 0; y < surface.height; ++y) std::memset(surface.Row<std::uint8_t>(y), 0, row_bytes);
}

constexpr PixelRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

// The back buffer's pixels are not what its recorded drawing made (lost, or
// written by other means): drawn whole next time, and shown whole.
void Lost(BackBufferStore& b) {
  b.recorder.Forget();
  b.unsent.Add(kWholeScreen);
}

const TileImage* LookUpTile(int handle, PixelLayout layout) { return FindTile(handle, layout); }

// A frame was shown by the window system's own way. While the back buffer
// lives apart from the window's surface (the window itself is the draw
// target), that surface takes the frame too: drawing on the window then
// goes over what shows, and a repaint shows it.
void KeepWindowSurfaceAsShown(BackBufferStore& b) {
  b.window_drawn.Clear();
  // In memory the window system lent, the back buffer is the draw target;
  // the window's surface gets the frame when the back buffer leaves (Place).
  if (b.lent) return;
  SDL_Surface* screen = b.back.pixels != nullptr ? UsableWindowSurface() : nullptr;
  if (screen != nullptr && b.back.pixels != screen->pixels) CopyPixels(b.back, ViewOf(screen, b.back.layout));
}

// Sends the window's surface to the screen: `areas` of it, or all of it
// when null. What the window system presents itself is then sent whole
// next time.
void UpdateWindowFrom(const ChangedAreas* areas) {
  if (areas == nullptr) {
    SDL_UpdateWindowSurface(Window());
  } else {
    SDL_Rect rects[ChangedAreas::kMaxRects];
    int count = 0;
    for (const PixelRect& r : *areas) rects[count++] = SDL_Rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    SDL_UpdateWindowSurfaceRects(Window(), rects, count);
  }
  if (Kit* kit = TheKit(); kit != nullptr && kit->windowing.system) kit->windowing.system->ForgetScreen();
}

}  // namespace

SDL_Surface* WindowSurface() {
  return Window() != nullptr ? SDL_GetWindowSurface(Window()) : nullptr;
}

// The window surface SDL gives us when we can draw into it directly: our
// layout and at least the screen's size. Null otherwise.
SDL_Surface* UsableWindowSurface() {
  BackBufferStore& b = Back();
  if (Window() == nullptr) return nullptr;
  SDL_Surface* screen = WindowSurface();
  if (screen == nullptr || screen->w < kScreenWidth || screen->h < kScreenHeight ||
      !DrawableInPlace(screen, b.back.layout)) {
    return nullptr;
  }
  return screen;
}

namespace {

// See PlaceBackBuffer; `keep_lent`: memory the window system lent stays the
// back buffer while it is the draw target (false: the window system lends
// none now, and the back buffer moves out of it).
void Place(BackBufferStore& b, bool window_allowed, bool keep_lent) {
  if (b.back.pixels == nullptr) return;
  if (b.lent && keep_lent && window_allowed && DrawTarget() == kDrawTargetBackBuffer && Window() != nullptr) return;
  SDL_Surface* screen = UsableWindowSurface();
  auto* window_pixels = screen != nullptr ? static_cast<std::uint8_t*>(screen->pixels) : nullptr;
  if (window_allowed && screen != nullptr && DrawTarget() == kDrawTargetBackBuffer) {
    if (b.back.pixels == window_pixels) return;
    const Surface target = ViewOf(screen, b.back.layout);
    if (b.pixels || b.lent) {
      CopyPixels(b.back, target);
    } else {
      FillBlack(target);
      Lost(b);
    }
    b.pixels.reset();
    b.lent = false;
    b.back = target;
    return;
  }
  if (b.pixels) return;
  const int pitch = kScreenWidth * BytesPerPixel(b.back.layout);
  auto own = KIT_TRACKED_ARRAY(std::uint8_t, static_cast<std::size_t>(pitch) * kScreenHeight);
  if (!own) FatalExit("The back buffer could not be allocated");
  const Surface target{own.get(), pitch, kScreenWidth, kScreenHeight, b.back.layout};
  if (b.back.pixels == window_pixels || b.lent) {
    CopyPixels(b.back, target);  // still SDL's current surface, or lent memory, which stays readable
    // Out of lent memory while the window stays: the window's surface
    // takes the frame, as it had it when the back buffer lived there.
    if (b.lent && window_allowed && screen != nullptr) CopyPixels(b.back, ViewOf(screen, b.back.layout));
  } else {
    FillBlack(target);
    Lost(b);
  }
  b.pixels = std::move(own);
  b.lent = false;
  b.back = target;
}

// Before the back buffer is written: into memory the window system lends
// now where it is the draw target (on X11 the pixmap the server has let
// go, which is then presented without a copy), else where PlaceBackBuffer
// puts it.
void PlaceForWriting(BackBufferStore& b) {
  Place(b, /*window_allowed=*/true, /*keep_lent=*/true);
  if (b.back.pixels == nullptr) return;
  const Kit* kit = TheKit();
  WindowSystem* system = kit != nullptr ? kit->windowing.system.get() : nullptr;
  if (system != nullptr && Window() != nullptr && DrawTarget() == kDrawTargetBackBuffer) {
    const Surface lent = system->LendBuffer(b.back, b.unsent);
    if (lent.pixels != nullptr) {
      b.pixels.reset();
      b.lent = true;
      b.back = lent;
      return;
    }
  }
  Place(b, /*window_allowed=*/true, /*keep_lent=*/false);
}

// The back buffer with its recorded drawing done; `writing`: placed for
// writing even when nothing is pending.
Surface* Ready(bool writing) {
  BackBufferStore& b = Back();
  if (writing || b.recorder.Pending()) {
    PlaceForWriting(b);
  } else {
    PlaceBackBuffer();
  }
  if (b.back.pixels == nullptr) return nullptr;
  if (b.recorder.Pending()) b.recorder.Apply(b.back, LookUpTile, &b.unsent);
  return &b.back;
}

}  // namespace

// Where the back buffer lives. While it is the draw target it lives in
// memory the window system lends (X Present's pixmap, asked for before
// each write: PlaceForWriting), so a frame is presented from where it was
// drawn; or else in the window's own surface (SDL's shared-memory image
// on X11), so presenting is one update call rather than a 1.2 MB copy a
// frame. While the visible screen (-4) is the target, or when the window
// has no surface we can draw in (or is about to go), it is a buffer of our
// own, copied in when shown. Moves keep the content; only a surface SDL
// replaced (after a resize) is lost, and the back buffer then starts
// black.
void PlaceBackBuffer(bool window_allowed) { Place(Back(), window_allowed, /*keep_lent=*/true); }

Surface* ReadyBackBuffer() { return Ready(/*writing=*/false); }

Surface* BackBufferForWriting() {
  Surface* back = Ready(/*writing=*/true);
  if (back != nullptr) Lost(Back());
  return back;
}

const ChangedAreas& UnsentChanges() { return Back().unsent; }

void ChangesSent() {
  BackBufferStore& b = Back();
  b.unsent.Clear();
  KeepWindowSurfaceAsShown(b);
}

void PicturesChanged() { Back().recorder.Forget(); }

namespace {

// Shows the back buffer through SDL's window surface: only its unsent
// changes, or the whole when `whole`.
void ShowOnWindowSurface(BackBufferStore& b, bool whole) {
  const ChangedAreas changed = b.unsent;
  b.unsent.Clear();
  b.window_drawn.Clear();
  SDL_Surface* screen = UsableWindowSurface();
  if (screen == nullptr) {
    if (Window() != nullptr && ShowConverted(b.back)) SDL_UpdateWindowSurface(Window());
    return;
  }
  if (whole) {
    if (b.back.pixels != screen->pixels) CopyPixels(b.back, ViewOf(screen, b.back.layout));
    b.whole_shown_ns = MonotonicNs();
    UpdateWindowFrom(nullptr);
  } else {
    const Surface target = ViewOf(screen, b.back.layout);
    if (b.back.pixels != screen->pixels) {
      for (const PixelRect& r : changed) CopyArea(b.back, target, r);
    }
    UpdateWindowFrom(&changed);
  }
}

}  // namespace

// Shows the whole back buffer in the window: the window system's own way
// where it has one, else through SDL's window surface.
void ShowBackBuffer() {
  BackBufferStore& b = Back();
  ReadyBackBuffer();
  if (b.back.pixels == nullptr) return;
  Kit* kit = TheKit();
  if (Window() != nullptr && kit->windowing.system && kit->windowing.system->ShowWhole(b.back)) {
    ChangesSent();
    return;
  }
  ShowOnWindowSurface(b, /*whole=*/true);
}

// A frame through SDL's window surface, once paced: a frame that changed
// nothing shows nothing, and one that did shows its changed areas, with
// the whole frame now and then for whatever another client drew into the
// window. A surface converted as it is shown (a web page's canvas) is
// shown whole every frame.
void ShowBackBufferChanges() {
  BackBufferStore& b = Back();
  ReadyBackBuffer();
  if (b.back.pixels == nullptr) return;
  const std::int64_t every = Settings().whole_frame_every_ns;
  const bool due = b.whole_shown_ns == 0 || (every > 0 && MonotonicNs() - b.whole_shown_ns >= every);
  if (due || UsableWindowSurface() == nullptr) {
    ShowOnWindowSurface(b, /*whole=*/true);
  } else if (!b.unsent.Empty()) {
    ShowOnWindowSurface(b, /*whole=*/false);
  }
}

void DestroyWindow() {
  PlaceBackBuffer(/*window_allowed=*/false);
  Kit* kit = TheKit();
  if (kit == nullptr || !kit->window.window) return;
  if (kit->windowing.system != nullptr) kit->windowing.system->BeforeWindowDestroyed();
  kit->window.window.reset();
}

// Allocates the back buffer in `layout`, black.
bool MakeBackBuffer(PixelLayout layout) {
  BackBufferStore& b = Back();
  const int pitch = kScreenWidth * BytesPerPixel(layout);
  b.pixels = KIT_TRACKED_ARRAY(std::uint8_t, static_cast<std::size_t>(pitch) * kScreenHeight);
  if (!b.pixels) return false;
  b.back = Surface{b.pixels.get(), pitch, kScreenWidth, kScreenHeight, layout};
  b.lent = false;
  Lost(b);
  return true;
}

PixelLayout ScreenLayout() { return Back().back.layout; }

Surface* CurrentDrawTarget() {
  BackBufferStore& b = Back();
  const int target = DrawTarget();
  if (target == kDrawTargetBackBuffer) return ReadyBackBuffer();
  if (target == kDrawTargetFrontBuffer) {
    PlaceBackBuffer();
    SDL_Surface* screen = b.back.pixels != nullptr ? UsableWindowSurface() : nullptr;
    if (screen == nullptr) return nullptr;
    b.front = ViewOf(screen, b.back.layout);
    return &b.front;
  }
  return nullptr;
}

int DrawOnTarget(const DrawCommand& command) {
  BackBufferStore& b = Back();
  if (DrawTarget() == kDrawTargetBackBuffer) {
    PlaceBackBuffer();
    if (b.back.pixels == nullptr) return -1;
    b.recorder.Record(command);
    return 0;
  }
  Surface* target = CurrentDrawTarget();
  if (target == nullptr) return -1;
  DrawNow(command, *target, LookUpTile);
  if (target == &b.front) {
    // On the screen at the next pass; and the next frame shows the back
    // buffer there again.
    const PixelRect drawn = Intersection(command.bounds, kWholeScreen);
    b.window_drawn.Add(drawn);
    b.unsent.Add(drawn);
  }
  return 0;
}

void ShowDrawingOnWindow() {
  BackBufferStore& b = Back();
  if (b.window_drawn.Empty()) return;
  if (UsableWindowSurface() != nullptr) UpdateWindowFrom(&b.window_drawn);
  b.window_drawn.Clear();
}

void RepaintWindow() {
  BackBufferStore& b = Back();
  SDL_Surface* screen = DrawTarget() == kDrawTargetFrontBuffer ? UsableWindowSurface() : nullptr;
  if (screen == nullptr || b.back.pixels == screen->pixels) {
    ShowBackBuffer();
    return;
  }
  b.window_drawn.Clear();
  UpdateWindowFrom(nullptr);
}

void SelectDrawTarget(int target) {
  // The back buffer may move into the window's surface: what was drawn on
  // the window goes to the screen first.
  ShowDrawingOnWindow();
  Run().draw_target = target;
  PlaceBackBuffer();
}

}  // namespace kit
