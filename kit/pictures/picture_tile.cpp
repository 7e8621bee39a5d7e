// Conversion of decoded tiles into their drawing form; see picture_tile.h.
#include "pictures/picture_tile.h"

#include <cstring>

namespace kit {
namespace {

// With alpha, 0 skips, 255 copies and 1 to 254 blends. Without alpha, only the key colour is
// skipped and nothing blends, so such a tile never gets blend planes.
RunKind KindOf(const std::uint8_t* p, bool has_alpha) {
  if (has_alpha) return p[3] == 0 ? RunKind::kSkip : p[3] == 255 ? RunKind::kCopy : RunKind::kBlend;
  return IsKeyColor(p[0], p[1], p[2]) ? RunKind::kSkip : RunKind::kCopy;
}

// Premultiplies one 8-bit component, rounding to nearest.
std::uint32_t Premultiply(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }

// For the 16-bit layout only the low half of `value` is kept. Copying bytes avoids assuming that
// `out` is aligned for the wider type.
void StorePixel(std::uint8_t* out, PixelLayout layout, std::uint32_t value) {
  if (layout == PixelLayout::kXrgb8888) {
    std::memcpy(out, &value, 4);
  } else {
    const auto v16 = static_cast<std::uint16_t>(value);
    std::memcpy(out, &v16, 2);
  }
}

}  // namespace

// Everything is built in a local tile and moved into `out` only at the end, so a failed allocation
// leaves the caller's earlier image and its layout as they were.
bool BuildTileImage(const std::uint8_t* rgba, std::size_t stride, int width, int height, bool has_alpha,
                    PixelLayout layout, TileImage* out) {
  TileImage tile;
  tile.width = width;
  tile.height = height;
  tile.layout = layout;
  tile.has_alpha = has_alpha;
  const int bpp = BytesPerPixel(layout);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  tile.pixels = KIT_TRACKED_ARRAY(std::uint8_t, count * bpp);
  // One entry more than there are rows: the runs of row y are those from row_runs[y] up to, but
  // not including, row_runs[y + 1].
  tile.row_runs = KIT_TRACKED_ARRAY(std::uint32_t, static_cast<std::size_t>(height) + 1);
  if (!tile.pixels || !tile.row_runs) return false;

  // First pass: pixels, run count, and whether anything blends.
  std::size_t run_count = 0;
  bool blends = false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * stride;
    std::uint8_t* dst = tile.pixels.get() + static_cast<std::size_t>(y) * tile.Pitch();
    RunKind current{};
    int length = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = src + x * 4;
      StorePixel(dst + x * bpp, layout, PackColor(layout, p[0], p[1], p[2]));
      const RunKind kind = KindOf(p, has_alpha);
      blends |= kind == RunKind::kBlend;
      // `length` starts at 0 on each row, so no run crosses a row end: two rows of copied pixels
      // count as 2 runs, not 1.
      if (length == 0 || kind != current) {
        ++run_count;
        current = kind;
        length = 0;
      }
      ++length;
    }
  }

  // Sized exactly by the first pass, so both passes must split runs by the same rule or the second
  // would write past the end.
  tile.runs = KIT_TRACKED_ARRAY(TileRun, run_count);
  if (!tile.runs) return false;
  if (blends) {
    tile.premul = KIT_TRACKED_ARRAY(std::uint8_t, count * bpp);
    tile.alpha = KIT_TRACKED_ARRAY(std::uint8_t, count);
    if (!tile.premul || !tile.alpha) return false;
  }

  // Second pass: the runs, and the blend planes where they are needed.
  std::size_t r = 0;
  for (int y = 0; y < height; ++y) {
    tile.row_runs[y] = static_cast<std::uint32_t>(r);
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = src + x * 4;
      const RunKind kind = KindOf(p, has_alpha);
      // Testing x == 0 first also keeps r - 1 from being evaluated while r is still 0.
      if (x == 0 || tile.runs[r - 1].kind != kind) tile.runs[r++] = TileRun{kind, 0};
      ++tile.runs[r - 1].length;
      if (kind != RunKind::kBlend) continue;
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const std::uint32_t a = p[3];
      tile.alpha[i] = static_cast<std::uint8_t>(a);
      std::uint32_t value;
      if (layout == PixelLayout::kXrgb8888) {
        // The unused top byte holds alpha, so that it blends back to 0xFF.
        value = (a << 24) | (Premultiply(p[0], a) << 16) | (Premultiply(p[1], a) << 8) | Premultiply(p[2], a);
      } else {
        // Components are cut to 5, 6 and 5 bits before scaling, so each stays within its field:
        // red 200 at alpha 128 becomes 25, then (25 * 128 + 127) / 255 = 13.
        value = (Premultiply(p[0] >> 3, a) << 11) | (Premultiply(p[1] >> 2, a) << 5) | Premultiply(p[2] >> 3, a);
      }
      StorePixel(tile.premul.get() + i * bpp, layout, value);
    }
  }
  // Closes the last row's range.
  tile.row_runs[height] = static_cast<std::uint32_t>(r);
  *out = std::move(tile);
  return true;
}

}  // namespace kit
