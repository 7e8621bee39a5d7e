// Clipped copies, colour-keyed and alpha-blended tile drawing, and filled
// rectangles; see draw.h.
//
// Blending uses premultiplied source colours (made at load), so each
// target pixel costs one multiply per channel: dst = src' + dst*(255-a)/255
// with the division done as an exact rounding shift. For X8R8G8B8 four
// pixels go through SSE2 (every x86-64 processor has it) or NEON (every
// arm64 one has it) at a time, for R5G6B5 eight; both give exactly what
// the plain loop gives. A tile drawn with flag 1 is drawn from its span lists
// (tile_form.h): a row's copies, then its blends, with no per-run walk
// over what it leaves out; the blends come in whole groups, which take in
// the odd copied or left-out pixel (exactly: keep 0 gives the source,
// keep 255 the target).
#include "draw/draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include <actionkit.h>

namespace kit {
namespace {

using Clip = PixelRect;  // the visible target area

Clip DrawArea(const Surface& target) {
  return Clip{0, 0, std::min(target.width, kScreenWidth), std::min(target.height, kScreenHeight)};
}

Clip Within(const Surface& target, const PixelRect& clip) {
  const Clip area = DrawArea(target);
  return Clip{std::max(area.x0, clip.x0), std::max(area.y0, clip.y0), std::min(area.x1, clip.x1),
              std::min(area.y1, clip.y1)};
}

// Spreads a 32-bit X8R8G8B8 pixel's channels into 16-bit lanes of a 64-bit
// word, scales all of them at once and packs them back.
std::uint32_t ScalePixel8888(std::uint32_t p, std::uint32_t factor) {
  std::uint64_t lanes = (p & 0x000000FFull) | ((p & 0x0000FF00ull) << 8) | ((p & 0x00FF0000ull) << 16) |
                        ((p & 0xFF000000ull) << 24);
  lanes = lanes * factor + 0x0080008000800080ull;
  lanes = ((lanes + ((lanes >> 8) & 0x00FF00FF00FF00FFull)) >> 8) & 0x00FF00FF00FF00FFull;
  return static_cast<std::uint32_t>((lanes & 0xFF) | ((lanes >> 8) & 0xFF00) | ((lanes >> 16) & 0xFF0000) |
                                    ((lanes >> 24) & 0xFF000000));
}

std::uint16_t ScalePixel565(std::uint16_t p, std::uint32_t factor) {
  std::uint64_t lanes = (p & 0x1Fu) | (static_cast<std::uint64_t>((p >> 5) & 0x3F) << 16) |
                        (static_cast<std::uint64_t>(p >> 11) << 32);
  lanes = lanes * factor + 0x0000008000800080ull;
  lanes = ((lanes + ((lanes >> 8) & 0x000000FF00FF00FFull)) >> 8) & 0x000000FF00FF00FFull;
  return static_cast<std::uint16_t>((lanes & 0x1F) | (((lanes >> 16) & 0x3F) << 5) | ((lanes >> 32) << 11));
}

void Blend8888(std::uint32_t* dst, const std::uint32_t* premul, const std::uint8_t* keep, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  for (const int groups = n & ~3; i < groups; i += 4) {
    std::uint32_t k4;
    std::memcpy(&k4, keep + i, 4);
    __m128i k = _mm_cvtsi32_si128(static_cast<int>(k4));
    k = _mm_unpacklo_epi8(k, k);                    // k0 k0 k1 k1 k2 k2 k3 k3
    k = _mm_unpacklo_epi16(k, k);                   // each four times
    const __m128i f_lo = _mm_unpacklo_epi8(k, zero);  // k0 x4, k1 x4 in 16-bit lanes
    const __m128i f_hi = _mm_unpackhi_epi8(k, zero);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), f_lo), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), f_hi), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(premul + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), s));
  }
#elif defined(__ARM_NEON)
  // Each keep byte spread over its pixel's four bytes by a table lookup.
  // With t = d * k, (t + 128 + ((t + 128) >> 8)) >> 8 is a rounding shift
  // of t (vrshrq) added to t by a rounding high-half narrowing add
  // (vraddhn): ScaleRounded, exactly.
  static constexpr std::uint8_t kSpread[16] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  const uint8x16_t spread = vld1q_u8(kSpread);
  for (const int groups = n & ~3; i < groups; i += 4) {
    std::uint32_t k4;
    std::memcpy(&k4, keep + i, 4);
    const uint8x16_t k = vqtbl1q_u8(vreinterpretq_u8_u32(vdupq_n_u32(k4)), spread);
    const uint8x16_t d = vld1q_u8(reinterpret_cast<const std::uint8_t*>(dst + i));
    const uint16x8_t lo = vmull_u8(vget_low_u8(d), vget_low_u8(k));
    const uint16x8_t hi = vmull_high_u8(d, k);
    const uint8x16_t kept = vcombine_u8(vraddhn_u16(lo, vrshrq_n_u16(lo, 8)), vraddhn_u16(hi, vrshrq_n_u16(hi, 8)));
    const uint8x16_t s = vld1q_u8(reinterpret_cast<const std::uint8_t*>(premul + i));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(dst + i), vaddq_u8(kept, s));
  }
#endif
  for (; i < n; ++i) dst[i] = premul[i] + ScalePixel8888(dst[i], keep[i]);
}

void Blend565(std::uint16_t* dst, const std::uint16_t* premul, const std::uint8_t* keep, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Eight pixels at a time: the fields are split into 16-bit lanes, scaled
  // like the 32-bit path, packed again and added to the premultiplied source
  // (the sum never carries out of a field).
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  const __m128i six_bits = _mm_set1_epi16(0x3F);
  const __m128i five_bits = _mm_set1_epi16(0x1F);
  auto scale = [&](__m128i v, __m128i f) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, f), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (const int groups = n & ~7; i < groups; i += 8) {
    const __m128i f = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(keep + i)), zero);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i r = scale(_mm_srli_epi16(d, 11), f);
    const __m128i g = scale(_mm_and_si128(_mm_srli_epi16(d, 5), six_bits), f);
    const __m128i b = scale(_mm_and_si128(d, five_bits), f);
    const __m128i packed = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(premul + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi16(packed, s));
  }
#elif defined(__ARM_NEON)
  // The same eight at a time: t = v * f + 128 (a multiply-add), then
  // (t + (t >> 8)) >> 8 (a shift-right-accumulate and a shift).
  const uint16x8_t half = vdupq_n_u16(128);
  auto scale = [&](uint16x8_t v, uint16x8_t f) {
    const uint16x8_t t = vmlaq_u16(half, v, f);
    return vshrq_n_u16(vsraq_n_u16(t, t, 8), 8);
  };
  for (const int groups = n & ~7; i < groups; i += 8) {
    const uint16x8_t f = vmovl_u8(vld1_u8(keep + i));
    const uint16x8_t d = vld1q_u16(dst + i);
    const uint16x8_t r = scale(vshrq_n_u16(d, 11), f);
    const uint16x8_t g = scale(vandq_u16(vshrq_n_u16(d, 5), vdupq_n_u16(0x3F)), f);
    const uint16x8_t b = scale(vandq_u16(d, vdupq_n_u16(0x1F)), f);
    const uint16x8_t packed = vorrq_u16(vorrq_u16(vshlq_n_u16(r, 11), vshlq_n_u16(g, 5)), b);
    vst1q_u16(dst + i, vaddq_u16(packed, vld1q_u16(premul + i)));
  }
#endif
  for (; i < n; ++i) dst[i] = static_cast<std::uint16_t>(premul[i] + ScalePixel565(dst[i], keep[i]));
}

// Fills `bytes` bytes (a whole number of pixels) with a 32-bit pattern of
// one or two pixels, sixteen bytes a store where it can.
void FillRow(std::uint8_t* out, int bytes, std::uint32_t pattern) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i wide = _mm_set1_epi32(static_cast<int>(pattern));
  for (; i + 16 <= bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), wide);
#elif defined(__ARM_NEON)
  const uint8x16_t wide = vreinterpretq_u8_u32(vdupq_n_u32(pattern));
  for (; i + 16 <= bytes; i += 16) vst1q_u8(out + i, wide);
#endif
  for (; i + 4 <= bytes; i += 4) std::memcpy(out + i, &pattern, 4);
  if (i < bytes) std::memcpy(out + i, &pattern, 2);  // a last 16-bit pixel
}

// One row of a tile drawn with flag 1: its copies and blends within
// columns [first_col, end_col), `out` being the target pixel under
// first_col. The two lists do not overlap, so their order does not matter.
template <typename Pixel, void (*Blend)(Pixel*, const Pixel*, const std::uint8_t*, int)>
[[gnu::noinline]] void DrawSpans(const TileImage& tile, int row, Pixel* out, int first_col, int end_col) {
  const auto* pixels = reinterpret_cast<const Pixel*>(tile.PixelRow(tile.pixels, row));
  const TileSpan* span = tile.copies.get() + tile.row_copies[row];
  for (const TileSpan* last = tile.copies.get() + tile.row_copies[row + 1]; span < last; ++span) {
    const int from = std::max<int>(span->start, first_col);
    const int to = std::min<int>(span->end, end_col);
    if (from < to) std::memcpy(out + (from - first_col), pixels + from, static_cast<std::size_t>(to - from) * sizeof(Pixel));
  }
  span = tile.blends.get() + tile.row_blends[row];
  const TileSpan* last = tile.blends.get() + tile.row_blends[row + 1];
  if (span == last) return;
  const auto* premul = reinterpret_cast<const Pixel*>(tile.PixelRow(tile.premul, row));
  const std::uint8_t* keep = tile.keep.get() + static_cast<std::size_t>(row) * tile.width;
  for (; span < last; ++span) {
    // A span cut by the visible columns goes a group at a time up to the
    // cut, then a pixel at a time.
    const int from = std::max<int>(span->start, first_col);
    const int to = std::min<int>(span->end, end_col);
    if (from < to) Blend(out + (from - first_col), premul + from, keep + from, to - from);
  }
}

}  // namespace

void DrawTile(const Surface& target, int x, int y, const TileImage& tile, bool transparent) {
  DrawTile(target, DrawArea(target), x, y, tile, transparent);
}

void DrawTile(const Surface& target, const PixelRect& within, int x, int y, const TileImage& tile, bool transparent) {
  if (target.pixels == nullptr || tile.layout != target.layout) return;
  const Clip clip = Within(target, within);
  // 64-bit so that positions near the ends of int cannot overflow.
  const std::int64_t left = std::max<std::int64_t>(x, clip.x0);
  const std::int64_t right = std::min<std::int64_t>(static_cast<std::int64_t>(x) + tile.width, clip.x1);
  const std::int64_t top = std::max<std::int64_t>(y, clip.y0);
  const std::int64_t bottom = std::min<std::int64_t>(static_cast<std::int64_t>(y) + tile.height, clip.y1);
  if (left >= right || top >= bottom) return;

  const int bpp = BytesPerPixel(tile.layout);
  const int first_col = static_cast<int>(left - x);  // visible columns of the tile: [first_col, end_col)
  const int end_col = static_cast<int>(right - x);
  for (std::int64_t ty = top; ty < bottom; ++ty) {
    const int row = static_cast<int>(ty - y);
    // The target pixel under tile column c is dst + (c - first_col) * bpp.
    std::uint8_t* dst = target.Row<std::uint8_t>(static_cast<int>(ty)) + left * bpp;
    const std::uint8_t* src_row = tile.PixelRow(tile.pixels, row);
    if (!transparent) {
      std::memcpy(dst, src_row + first_col * bpp, static_cast<std::size_t>(end_col - first_col) * bpp);
      continue;
    }
    if (tile.layout == PixelLayout::kXrgb8888) {
      DrawSpans<std::uint32_t, Blend8888>(tile, row, reinterpret_cast<std::uint32_t*>(dst), first_col, end_col);
    } else {
      DrawSpans<std::uint16_t, Blend565>(tile, row, reinterpret_cast<std::uint16_t*>(dst), first_col, end_col);
    }
  }
}

void FillRect(const Surface& target, int x1, int y1, int x2, int y2, std::uint32_t color) {
  FillRect(target, DrawArea(target), x1, y1, x2, y2, color);
}

void FillRect(const Surface& target, const PixelRect& within, int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (target.pixels == nullptr) return;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const Clip clip = Within(target, within);
  const int left = std::max(x1, clip.x0), right = std::min(x2, clip.x1);
  const int top = std::max(y1, clip.y0), bottom = std::min(y2, clip.y1);
  if (left >= right || top >= bottom) return;
  const int bpp = BytesPerPixel(target.layout);
  const std::uint32_t pattern =
      target.layout == PixelLayout::kXrgb8888 ? color : (color & 0xFFFF) | ((color & 0xFFFF) << 16);
  for (int y = top; y < bottom; ++y) FillRow(target.Row<std::uint8_t>(y) + left * bpp, (right - left) * bpp, pattern);
}

int TileVisibleBands(const TileImage& tile, bool transparent, PixelRect (&bands)[kVisibleBands]) {
  if (tile.width <= 0 || tile.height <= 0) return 0;
  if (!transparent || tile.row_runs.get() == nullptr) {
    bands[0] = PixelRect{0, 0, tile.width, tile.height};
    return 1;
  }
  // Each row's first and last column that shows (left >= right: none).
  const int h = tile.height;
  std::vector<int> left(h, tile.width), right(h, 0);
  int top = h, bottom = 0;
  for (int row = 0; row < h; ++row) {
    int col = 0;
    for (std::uint32_t i = tile.row_runs[row]; i < tile.row_runs[row + 1]; ++i) {
      const TileRun run = tile.runs[i];
      if (run.kind != RunKind::kSkip) {
        left[row] = std::min(left[row], col);
        right[row] = std::max(right[row], col + static_cast<int>(run.length));
      }
      col += run.length;
    }
    if (left[row] < right[row]) {
      top = std::min(top, row);
      bottom = row + 1;
    }
  }
  if (top >= bottom) return 0;
  // Rows [y, bottom) together, for the last band.
  std::vector<int> tail_left(h + 1, tile.width), tail_right(h + 1, 0);
  for (int y = bottom; y-- > top;) {
    tail_left[y] = std::min(left[y], tail_left[y + 1]);
    tail_right[y] = std::max(right[y], tail_right[y + 1]);
  }
  const auto area = [](int l, int r, int rows) { return r > l ? static_cast<std::int64_t>(r - l) * rows : 0; };
  // Bands [top, s1), [s1, s2), [s2, bottom): every pair of splits tried,
  // the first two bands' columns grown row by row.
  std::int64_t best = area(tail_left[top], tail_right[top], bottom - top);
  int best_s1 = top, best_s2 = top;
  int l1 = tile.width, r1 = 0;
  for (int s1 = top; s1 <= bottom; ++s1) {
    int l2 = tile.width, r2 = 0;
    for (int s2 = s1; s2 <= bottom; ++s2) {
      const std::int64_t a =
          area(l1, r1, s1 - top) + area(l2, r2, s2 - s1) + area(tail_left[s2], tail_right[s2], bottom - s2);
      if (a < best) {
        best = a;
        best_s1 = s1;
        best_s2 = s2;
      }
      if (s2 < bottom) {
        l2 = std::min(l2, left[s2]);
        r2 = std::max(r2, right[s2]);
      }
    }
    if (s1 < bottom) {
      l1 = std::min(l1, left[s1]);
      r1 = std::max(r1, right[s1]);
    }
  }
  int count = 0;
  const int splits[] = {top, best_s1, best_s2, bottom};
  for (int b = 0; b < 3; ++b) {
    int l = tile.width, r = 0;
    for (int y = splits[b]; y < splits[b + 1]; ++y) {
      l = std::min(l, left[y]);
      r = std::max(r, right[y]);
    }
    if (l < r) bands[count++] = PixelRect{l, splits[b], r, splits[b + 1]};
  }
  return count;
}

void CopyArea(const Surface& from, const Surface& to, const PixelRect& area) {
  if (area.Empty()) return;
  const int bpp = BytesPerPixel(from.layout);
  const auto bytes = static_cast<std::size_t>(area.x1 - area.x0) * bpp;
  for (int y = area.y0; y < area.y1; ++y) {
    std::memcpy(to.Row<std::uint8_t>(y) + area.x0 * bpp, from.Row<std::uint8_t>(y) + area.x0 * bpp, bytes);
  }
}

}  // namespace kit
