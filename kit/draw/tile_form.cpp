// Conversion of decoded tiles into their drawing form; see tile_form.h.
#include "draw/tile_form.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kit {
namespace {

RunKind KindOf(const std::uint8_t* p, bool has_alpha) {
  if (has_alpha) return p[3] == 0 ? RunKind::kSkip : p[3] == 255 ? RunKind::kCopy : RunKind::kBlend;
  return IsKeyColor(p[0], p[1], p[2]) ? RunKind::kSkip : RunKind::kCopy;
}

// Premultiplies one 8-bit component, rounding to nearest.
std::uint32_t Premultiply(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }

void StorePixel(std::uint8_t* out, PixelLayout layout, std::uint32_t value) {
  if (layout == PixelLayout::kXrgb8888) {
    std::memcpy(out, &value, 4);
  } else {
    const auto v16 = static_cast<std::uint16_t>(value);
    std::memcpy(out, &v16, 2);
  }
}

// Makes one row's spans from its runs and hands each to `emit` with its
// kind, in column order. `kinds` and `blends` are scratch space kept
// between rows. Tiles are at most 32768 pixels wide: columns fit 16 bits.
template <typename Emit>
void RowSpans(const TileRun* runs, std::uint32_t count, int width, int group, std::vector<RunKind>& kinds,
              std::vector<std::pair<int, int>>& blends, Emit emit) {
  bool any_blend = false;
  for (std::uint32_t i = 0; i < count; ++i) any_blend |= runs[i].kind == RunKind::kBlend;
  if (!any_blend) {
    int col = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (runs[i].kind == RunKind::kCopy) {
        emit(RunKind::kCopy, TileSpan{static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(col + runs[i].length)});
      }
      col += runs[i].length;
    }
    return;
  }
  kinds.assign(static_cast<std::size_t>(width), RunKind::kSkip);
  blends.clear();
  int col = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const int end = col + runs[i].length;
    std::fill(kinds.begin() + col, kinds.begin() + end, runs[i].kind);
    if (runs[i].kind == RunKind::kBlend) {
      // Joined to the last blend span when less than a group lies between.
      if (!blends.empty() && col < blends.back().second + group) {
        blends.back().second = std::max(blends.back().second, end);
      } else {
        blends.emplace_back(col, end);
      }
      // Whole groups, as far as the row goes: a span widened over the
      // next runs is joined by them above.
      auto& [from, to] = blends.back();
      to = std::min(width, from + (to - from + group - 1) / group * group);
    }
    col = end;
  }
  std::size_t next = 0;
  for (int x = 0; x < width;) {
    if (next < blends.size() && x == blends[next].first) {
      const auto [from, to] = blends[next++];
      emit(RunKind::kBlend, TileSpan{static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to)});
      x = to;
      continue;
    }
    const int limit = next < blends.size() ? blends[next].first : width;
    int end = x + 1;
    while (end < limit && kinds[static_cast<std::size_t>(end)] == kinds[static_cast<std::size_t>(x)]) ++end;
    if (kinds[static_cast<std::size_t>(x)] == RunKind::kCopy) {
      emit(RunKind::kCopy, TileSpan{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end)});
    }
    x = end;
  }
}

}  // namespace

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
      if (length == 0 || kind != current) {
        ++run_count;
        current = kind;
        length = 0;
      }
      ++length;
    }
  }

  tile.runs = KIT_TRACKED_ARRAY(TileRun, run_count);
  if (!tile.runs) return false;
  if (blends) {
    tile.premul = KIT_TRACKED_ARRAY(std::uint8_t, count * bpp);
    tile.keep = KIT_TRACKED_ARRAY(std::uint8_t, count);
    if (!tile.premul || !tile.keep) return false;
  }

  // Second pass: the runs, and the blend planes where they are needed.
  std::size_t r = 0;
  for (int y = 0; y < height; ++y) {
    tile.row_runs[y] = static_cast<std::uint32_t>(r);
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = src + x * 4;
      const RunKind kind = KindOf(p, has_alpha);
      if (x == 0 || tile.runs[r - 1].kind != kind) tile.runs[r++] = TileRun{kind, 0};
      ++tile.runs[r - 1].length;
      if (!blends) continue;
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // A copied pixel is itself with keep 0 (the planes start zeroed), a
      // skipped one 0 with keep 255.
      if (kind == RunKind::kCopy) {
        std::memcpy(tile.premul.get() + i * bpp, tile.pixels.get() + i * bpp, static_cast<std::size_t>(bpp));
      } else if (kind == RunKind::kSkip) {
        tile.keep[i] = 255;
      }
      if (kind != RunKind::kBlend) continue;
      const std::uint32_t a = p[3];
      tile.keep[i] = static_cast<std::uint8_t>(255 - a);
      std::uint32_t value;
      if (layout == PixelLayout::kXrgb8888) {
        // The unused top byte holds alpha, so that it blends back to 0xFF.
        value = (a << 24) | (Premultiply(p[0], a) << 16) | (Premultiply(p[1], a) << 8) | Premultiply(p[2], a);
      } else {
        value = (Premultiply(p[0] >> 3, a) << 11) | (Premultiply(p[1] >> 2, a) << 5) | Premultiply(p[2] >> 3, a);
      }
      StorePixel(tile.premul.get() + i * bpp, layout, value);
    }
  }
  tile.row_runs[height] = static_cast<std::uint32_t>(r);

  // The spans: counted, then made.
  const int group = BlendGroup(layout);
  std::vector<RunKind> kinds;
  std::vector<std::pair<int, int>> blend_spans;
  const auto row_spans = [&](int y, auto emit) {
    RowSpans(tile.runs.get() + tile.row_runs[y], tile.row_runs[y + 1] - tile.row_runs[y], width, group, kinds,
             blend_spans, emit);
  };
  std::size_t counts[2] = {0, 0};  // copies, blends
  for (int y = 0; y < height; ++y) {
    row_spans(y, [&](RunKind kind, TileSpan) { ++counts[kind == RunKind::kBlend]; });
  }
  tile.row_copies = KIT_TRACKED_ARRAY(std::uint32_t, static_cast<std::size_t>(height) + 1);
  tile.row_blends = KIT_TRACKED_ARRAY(std::uint32_t, static_cast<std::size_t>(height) + 1);
  tile.copies = KIT_TRACKED_ARRAY(TileSpan, std::max<std::size_t>(counts[0], 1));
  tile.blends = KIT_TRACKED_ARRAY(TileSpan, std::max<std::size_t>(counts[1], 1));
  if (!tile.row_copies || !tile.row_blends || !tile.copies || !tile.blends) return false;
  std::size_t copies = 0, blend_count = 0;
  for (int y = 0; y < height; ++y) {
    tile.row_copies[y] = static_cast<std::uint32_t>(copies);
    tile.row_blends[y] = static_cast<std::uint32_t>(blend_count);
    row_spans(y, [&](RunKind kind, TileSpan span) {
      if (kind == RunKind::kBlend) {
        tile.blends[blend_count++] = span;
      } else {
        tile.copies[copies++] = span;
      }
    });
  }
  tile.row_copies[height] = static_cast<std::uint32_t>(copies);
  tile.row_blends[height] = static_cast<std::uint32_t>(blend_count);
  *out = std::move(tile);
  return true;
}

}  // namespace kit
