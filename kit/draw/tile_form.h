// A tile converted once, at load, into the screen's pixel layout and into
// the form its per-frame drawing needs least work for:
//   - `pixels`: every pixel in the screen layout, for flag 0 (a row copy);
//   - `runs`: each row as runs of "skip", "copy" and "blend" pixels: what
//     flag 1 does to each pixel. Without alpha the near-black colour key
//     makes the skips; with alpha, alpha 0 skips, 255 copies and anything
//     between blends;
//   - `copies` and `blends`: what flag 1 does to each row, as two lists of
//     spans that do not overlap (the skips left out): copies from `pixels`
//     and blends of `premul`. A blend span holds a row's blend runs widened
//     to whole groups of BlendGroup pixels (as far as the row allows),
//     joined with what lies less than a group between them, so that the
//     blending goes a group at a time; the copies are what is left of the
//     copy runs;
//   - `premul` and `keep`: only when some pixel blends: the colour already
//     multiplied by its alpha (in the screen layout, with the unused bits of
//     a 32-bit pixel holding alpha) and 255 less the alpha (how much of the
//     target a blend keeps), so a blend costs one multiply per target
//     channel. Pixels that do not blend hold themselves with keep 0
//     (copied) or 0 with keep 255 (skipped): a blend of either gives exactly
//     that pixel, or the target's, which is what lets a blend span take
//     them in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/app_log.h"
#include "core/surface.h"

namespace kit {

enum class RunKind : std::uint16_t { kSkip, kCopy, kBlend };

struct TileRun {
  RunKind kind;
  std::uint16_t length;  // tiles are at most 32768 pixels wide
};

// Columns start <= x < end of one row.
struct TileSpan {
  std::uint16_t start;
  std::uint16_t end;
};

// Pixels blended at a time: four 32-bit or eight 16-bit pixels.
constexpr int BlendGroup(PixelLayout layout) { return layout == PixelLayout::kXrgb8888 ? 4 : 8; }

struct TileImage {
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::kXrgb8888;
  bool has_alpha = false;

  TrackedArray<std::uint8_t> pixels;
  TrackedArray<std::uint32_t> row_runs;  // height + 1 offsets into `runs`
  TrackedArray<TileRun> runs;
  TrackedArray<std::uint32_t> row_copies;  // height + 1 offsets into `copies`
  TrackedArray<TileSpan> copies;
  TrackedArray<std::uint32_t> row_blends;  // height + 1 offsets into `blends`
  TrackedArray<TileSpan> blends;
  TrackedArray<std::uint8_t> premul;
  TrackedArray<std::uint8_t> keep;

  int Pitch() const { return width * BytesPerPixel(layout); }
  const std::uint8_t* PixelRow(const TrackedArray<std::uint8_t>& plane, int y) const {
    return plane.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Pitch());
  }
};

// The colour key of pictures without alpha: red, green and blue each below 8.
constexpr bool IsKeyColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 8 && g < 8 && b < 8; }

// Converts the `width` x `height` RGBA block at `rgba` (rows `stride` bytes
// apart) for drawing into `layout`. False only when memory runs out.
bool BuildTileImage(const std::uint8_t* rgba, std::size_t stride, int width, int height, bool has_alpha,
                    PixelLayout layout, TileImage* out);

}  // namespace kit
