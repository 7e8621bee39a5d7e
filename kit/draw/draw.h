// The drawing work itself, as plain functions on a Surface so that it can
// be tested and measured without a window. All of it clips to the draw
// area: the 640 x 480 screen, or less where the target is smaller.
#pragma once

#include <cstdint>

#include "draw/tile_form.h"
#include "core/surface.h"

namespace kit {

// x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  std::int64_t Area() const { return Empty() ? 0 : static_cast<std::int64_t>(x1 - x0) * (y1 - y0); }
  bool Contains(const PixelRect& r) const { return r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1; }
  bool operator==(const PixelRect&) const = default;
};

// Draws `tile` with its top-left corner at (x, y). `transparent` false
// copies every pixel; true leaves out skip runs and blends blend runs.
// The tile must be in the target's layout.
void DrawTile(const Surface& target, int x, int y, const TileImage& tile, bool transparent);
// The same, changing only pixels inside `clip` (as well as the draw area):
// each of them gets exactly the value the whole drawing gives it.
void DrawTile(const Surface& target, const PixelRect& clip, int x, int y, const TileImage& tile, bool transparent);

// Fills x1 <= x < x2, y1 <= y < y2 (corners put in order first) with
// `color`, a value in the target's layout.
void FillRect(const Surface& target, int x1, int y1, int x2, int y2, std::uint32_t color);
void FillRect(const Surface& target, const PixelRect& clip, int x1, int y1, int x2, int y2, std::uint32_t color);

// Copies the pixels of `area`, which lies within both, from `from` into
// `to`, which has the same layout (a frame's changed areas into what shows
// it).
void CopyArea(const Surface& from, const Surface& to, const PixelRect& area);

// At most kVisibleBands rectangles, in the tile's own coordinates, holding
// every pixel that drawing it with `transparent` may change: bands of rows,
// each as narrow as the pixels in its rows allow, split where that leaves
// the least area (a figure with a narrow head and wide arms gives a band
// for each). Returns how many (0 when drawing it changes nothing).
constexpr int kVisibleBands = 3;
int TileVisibleBands(const TileImage& tile, bool transparent, PixelRect (&bands)[kVisibleBands]);

// One blended 8-bit component, exactly as DrawTile computes it: the
// premultiplied source plus the target scaled by (255 - a) / 255, rounded.
constexpr std::uint32_t ScaleRounded(std::uint32_t v, std::uint32_t factor) {
  const std::uint32_t t = v * factor + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace kit
