// Drawing on plain surfaces in both screen layouts: clipping at every
// edge, the colour key, alpha blending and filled rectangles, checked
// against a per-pixel model of what each operation means.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "draw/draw.h"
#include "draw/tile_form.h"
#include "tests/support/picture_test_files.h"

namespace {

using kit::PixelLayout;
using picture_test::Rgba;
using picture_test::RgbaImage;

constexpr PixelLayout kLayouts[] = {PixelLayout::kXrgb8888, PixelLayout::kRgb565};

const char* Name(PixelLayout layout) { return layout == PixelLayout::kXrgb8888 ? "xrgb8888" : "rgb565"; }

// A drawing target with a background pattern and a few spare bytes at the
// end of each row (pitch larger than the row), like real surfaces.
class TestSurface {
 public:
  TestSurface(PixelLayout layout, int width, int height)
      : pitch_(width * kit::BytesPerPixel(layout) + 12), bytes_(static_cast<std::size_t>(pitch_) * height) {
    surface_ = kit::Surface{bytes_.data(), pitch_, width, height, layout};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) Set(x, y, kit::PackColor(layout, x * 3, y * 5, (x ^ y) & 0xFF));
    }
  }
  const kit::Surface& surface() const { return surface_; }
  std::uint32_t Get(int x, int y) const {
    if (surface_.layout == PixelLayout::kXrgb8888) return surface_.Row<std::uint32_t>(y)[x];
    return surface_.Row<std::uint16_t>(y)[x];
  }
  void Set(int x, int y, std::uint32_t v) {
    if (surface_.layout == PixelLayout::kXrgb8888) {
      surface_.Row<std::uint32_t>(y)[x] = v;
    } else {
      surface_.Row<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(v);
    }
  }
  std::vector<std::uint8_t> Snapshot() const { return bytes_; }

 private:
  int pitch_;
  std::vector<std::uint8_t> bytes_;
  kit::Surface surface_;
};

// A pixel's colour channels in the layout's own units (8 bits, or 5-6-5).
struct Channels {
  int c[3];
};

Channels Unpack(PixelLayout layout, std::uint32_t p) {
  if (layout == PixelLayout::kXrgb8888) return {{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)}};
  return {{int((p >> 11) & 31), int((p >> 5) & 63), int(p & 31)}};
}

Channels SourceChannels(PixelLayout layout, const Rgba& s) { return Unpack(layout, kit::PackColor(layout, s.r, s.g, s.b)); }

kit::TileImage MakeTile(const RgbaImage& image, bool has_alpha, PixelLayout layout) {
  kit::TileImage tile;
  EXPECT_TRUE(kit::BuildTileImage(reinterpret_cast<const std::uint8_t*>(image.pixels.data()),
                                  static_cast<std::size_t>(image.width) * 4, image.width, image.height, has_alpha, layout,
                                  &tile));
  return tile;
}

// What drawing `image` at (x0, y0) must leave at each target pixel, checked
// over the whole surface: untouched outside the tile or the draw area,
// copied, left out by the key, or blended within 1.
void ExpectDrawn(const std::vector<std::uint8_t>& before, const TestSurface& after,
                 const RgbaImage& image, bool has_alpha, bool transparent, std::int64_t x0, std::int64_t y0,
                 const std::string& what) {
  const kit::Surface& s = after.surface();
  const int clip_w = std::min(s.width, 640), clip_h = std::min(s.height, 480);
  int failures = 0;
  for (int y = 0; y < s.height && failures < 5; ++y) {
    for (int x = 0; x < s.width && failures < 5; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * s.pitch + static_cast<std::size_t>(x) * kit::BytesPerPixel(s.layout);
      std::uint32_t old = 0;
      std::memcpy(&old, before.data() + at, kit::BytesPerPixel(s.layout));
      const std::uint32_t got = after.Get(x, y);
      const std::int64_t tx = x - x0, ty = y - y0;
      const bool inside = tx >= 0 && ty >= 0 && tx < image.width && ty < image.height && x < clip_w && y < clip_h;
      if (!inside) {
        if (got != old) ++failures, ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") outside changed";
        continue;
      }
      const Rgba src = image.At(static_cast<int>(tx), static_cast<int>(ty));
      const std::uint32_t packed = kit::PackColor(s.layout, src.r, src.g, src.b);
      if (!transparent || (!has_alpha && !kit::IsKeyColor(src.r, src.g, src.b)) || (has_alpha && src.a == 255)) {
        if (got != packed) ++failures, ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") not copied";
        continue;
      }
      if (!has_alpha || src.a == 0) {
        if (got != old) ++failures, ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") not left out";
        continue;
      }
      const Channels g = Unpack(s.layout, got), d = Unpack(s.layout, old), c = SourceChannels(s.layout, src);
      for (int k = 0; k < 3; ++k) {
        const double want = c.c[k] * src.a / 255.0 + d.c[k] * (1 - src.a / 255.0);
        if (std::fabs(g.c[k] - want) > 1.0) {
          ++failures, ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") channel " << k << " is " << g.c[k]
                                    << ", want " << want << " (a=" << int(src.a) << ")";
        }
      }
    }
  }
}

// A tile with every kind of pixel: opaque, transparent, half-transparent,
// near-black and black, in runs and alone.
RgbaImage MixedTile(int width, int height) {
  RgbaImage image = picture_test::Gradient(width, height);
  const std::uint8_t alphas[] = {0, 0, 255, 128, 1, 254, 255, 255, 0, 77};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgba& p = image.pixels[static_cast<std::size_t>(y) * width + x];
      p.a = alphas[(x + 3 * y) % 10];
      if ((x + y) % 4 == 0) p.r = p.g = p.b = static_cast<std::uint8_t>((x * y) % 8);  // key colours
    }
  }
  return image;
}

struct Placement {
  const char* name;
  std::int64_t x, y;
};

constexpr int kTileW = 11, kTileH = 7;
const Placement kPlacements[] = {
    {"inside", 100, 50},
    {"top_left_corner", 0, 0},
    {"cut_left", -4, 30},
    {"cut_right", 640 - 5, 30},
    {"cut_top", 30, -3},
    {"cut_bottom", 30, 480 - 2},
    {"cut_top_left", -10, -6},
    {"cut_bottom_right", 639, 479},
    {"touching_left_outside", -kTileW, 10},
    {"touching_right_outside", 640, 10},
    {"touching_top_outside", 10, -kTileH},
    {"touching_bottom_outside", 10, 480},
    {"far_outside", -1000000, 2000000},
    {"int_min", INT_MIN, INT_MIN},
    {"int_max", INT_MAX, INT_MAX},
    {"int_max_minus_a_bit", INT_MAX - 3, 10},
};

// Modes: 0 opaque tile with flag 0, 1 colour-keyed tile with flag 1,
// 2 tile with alpha and flag 0, 3 tile with alpha and flag 1.
const char* ModeName(int mode) {
  static const char* const names[] = {"opaque_flag0", "key_flag1", "alpha_flag0", "alpha_flag1"};
  return names[mode];
}

class DrawTileClip : public ::testing::TestWithParam<std::tuple<PixelLayout, int, Placement>> {};

TEST_P(DrawTileClip, DrawsExactlyThePartInsideTheDrawArea) {
  const auto& [layout, mode, place] = GetParam();
  const bool has_alpha = mode >= 2;
  const bool transparent = mode % 2 == 1;
  const RgbaImage image = MixedTile(kTileW, kTileH);
  const kit::TileImage tile = MakeTile(image, has_alpha, layout);
  TestSurface target(layout, 640, 480);
  const auto before = target.Snapshot();
  kit::DrawTile(target.surface(), static_cast<int>(place.x), static_cast<int>(place.y), tile, transparent);
  ExpectDrawn(before, target, image, has_alpha, transparent, place.x, place.y, place.name);
}

INSTANTIATE_TEST_SUITE_P(Edges, DrawTileClip,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::Range(0, 4),
                                            ::testing::ValuesIn(kPlacements)),
                         [](const auto& info) {
                           return std::string(Name(std::get<0>(info.param))) + "_" + ModeName(std::get<1>(info.param)) +
                                  "_" + std::get<2>(info.param).name;
                         });

// The draw area is 640 x 480 even on a larger surface, and the surface's
// own size on a smaller one.
TEST(DrawTile, ClipsToTheDrawAreaAndToSmallerTargets) {
  const RgbaImage image = MixedTile(40, 30);
  for (PixelLayout layout : kLayouts) {
    for (const auto& [w, h] : {std::pair{700, 500}, std::pair{320, 200}}) {
      const kit::TileImage tile = MakeTile(image, true, layout);
      for (const auto& [x, y] : {std::pair{620, 470}, std::pair{300, 190}, std::pair{-5, -5}}) {
        TestSurface target(layout, w, h);
        const auto before = target.Snapshot();
        for (bool transparent : {false, true}) {
          TestSurface t(layout, w, h);
          kit::DrawTile(t.surface(), x, y, tile, transparent);
          ExpectDrawn(before, t, image, true, transparent, x, y,
                      std::string(Name(layout)) + " " + std::to_string(w) + "x" + std::to_string(h));
        }
      }
    }
  }
}

TEST(DrawTile, NearBlackThresholdOfTheColourKey) {
  const struct {
    Rgba colour;
    bool drawn;
  } cases[] = {
      {{0, 0, 0, 255}, false}, {{7, 7, 7, 255}, false}, {{7, 0, 7, 255}, false}, {{8, 0, 0, 255}, true},
      {{0, 8, 0, 255}, true},  {{0, 0, 8, 255}, true},  {{8, 8, 8, 255}, true},  {{255, 255, 255, 255}, true},
  };
  for (PixelLayout layout : kLayouts) {
    RgbaImage image{static_cast<int>(std::size(cases)), 1, {}};
    for (const auto& c : cases) image.pixels.push_back(c.colour);
    const kit::TileImage tile = MakeTile(image, false, layout);
    for (bool transparent : {false, true}) {
      TestSurface target(layout, 640, 480);
      const std::uint32_t background = target.Get(200, 100);
      for (int i = 0; i < image.width; ++i) target.Set(200 + i, 100, background);
      kit::DrawTile(target.surface(), 200, 100, tile, transparent);
      for (int i = 0; i < image.width; ++i) {
        const Rgba c = cases[i].colour;
        const std::uint32_t want =
            !transparent || cases[i].drawn ? kit::PackColor(layout, c.r, c.g, c.b) : background;
        EXPECT_EQ(target.Get(200 + i, 100), want)
            << Name(layout) << " flag " << transparent << " colour " << +c.r << "," << +c.g << "," << +c.b;
      }
    }
  }
}

// Alpha 0 leaves the target exactly, 255 copies exactly, 128 is within 1
// of the exact mix; every alpha value is checked on rows long enough for
// the four-pixel path and on short ones for the single-pixel path.
TEST(DrawTile, BlendsByAlpha) {
  const Rgba sources[] = {{255, 255, 255, 0}, {0, 0, 0, 0}, {200, 100, 50, 0}, {1, 254, 128, 0}};
  const std::uint8_t dsts[][3] = {{0, 0, 0}, {255, 255, 255}, {10, 200, 90}, {129, 3, 254}};
  for (PixelLayout layout : kLayouts) {
    for (const Rgba& s : sources) {
      for (const auto& d : dsts) {
        for (int width : {256, 3}) {
          RgbaImage image{width, 1, {}};
          for (int a = 0; a < width; ++a) image.pixels.push_back(Rgba{s.r, s.g, s.b, static_cast<std::uint8_t>(width == 3 ? a * 127 + 1 : a)});
          const kit::TileImage tile = MakeTile(image, true, layout);
          TestSurface target(layout, 640, 480);
          for (int x = 0; x < 640; ++x) target.Set(x, 7, kit::PackColor(layout, d[0], d[1], d[2]));
          const auto before = target.Snapshot();
          kit::DrawTile(target.surface(), 5, 7, tile, true);
          ExpectDrawn(before, target, image, true, true, 5, 7, Name(layout));
        }
      }
    }
  }
}

TEST(DrawTile, BlendEndPointsAndMiddle) {
  const struct {
    std::uint8_t a;
    int want_r;  // of source red 200 over target red 100, 8-bit layout
  } cases[] = {{0, 100}, {255, 200}, {128, 150}};
  for (const auto& c : cases) {
    RgbaImage image{1, 1, {Rgba{200, 0, 0, c.a}}};
    const kit::TileImage tile = MakeTile(image, true, PixelLayout::kXrgb8888);
    TestSurface target(PixelLayout::kXrgb8888, 640, 480);
    target.Set(3, 3, kit::PackColor(PixelLayout::kXrgb8888, 100, 0, 0));
    kit::DrawTile(target.surface(), 3, 3, tile, true);
    EXPECT_NEAR(int((target.Get(3, 3) >> 16) & 255), c.want_r, c.a == 128 ? 1 : 0) << int(c.a);
  }
}

TEST(DrawTile, TileOfAnotherLayoutDrawsNothing) {
  const RgbaImage image = MixedTile(5, 5);
  const kit::TileImage tile = MakeTile(image, false, PixelLayout::kRgb565);
  TestSurface target(PixelLayout::kXrgb8888, 640, 480);
  const auto before = target.Snapshot();
  kit::DrawTile(target.surface(), 0, 0, tile, false);
  EXPECT_EQ(target.Snapshot(), before);
}

// The conversion keeps blend planes only where some pixel needs blending.
TEST(BuildTileImage, BlendPlanesOnlyForPartialAlpha) {
  RgbaImage hard{3, 1, {Rgba{1, 2, 3, 0}, Rgba{4, 5, 6, 255}, Rgba{7, 8, 9, 255}}};
  RgbaImage soft = hard;
  soft.pixels[0].a = 9;
  for (PixelLayout layout : kLayouts) {
    const kit::TileImage a = MakeTile(hard, true, layout);
    EXPECT_EQ(a.premul, nullptr);
    EXPECT_EQ(a.row_runs[1] - a.row_runs[0], 2u);  // skip 1, copy 2
    const kit::TileImage b = MakeTile(soft, true, layout);
    EXPECT_NE(b.premul, nullptr);
    EXPECT_NE(b.keep, nullptr);
  }
}

// Rows of the kinds the span lists are made for: blend pixels alone and in
// runs, close together (joined into one span) and far apart, at both ends
// of the row (where widening to whole groups stops), a row with nothing
// shown, a row that only blends, one that only copies. '.' is alpha 0,
// 'c' 255, 'b' something between.
RgbaImage SpanTile() {
  const char* const rows[] = {
      "b.ccccccbcb......cccccb",
      ".......................",
      "bbbbbbbbbbbbbbbbbbbbbbb",
      "cc..b..........b.cc...b",
      "ccccccccccccccccccccccc",
      "..........b.b.b.......c",
      "....................bb.",
  };
  RgbaImage image{23, static_cast<int>(std::size(rows)), {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const char k = rows[y][x];
      image.pixels.push_back(Rgba{static_cast<std::uint8_t>(40 + x * 9), static_cast<std::uint8_t>(200 - y * 20),
                                  static_cast<std::uint8_t>(x * y * 7),
                                  static_cast<std::uint8_t>(k == '.' ? 0 : k == 'c' ? 255 : 60 + x * 7)});
    }
  }
  return image;
}

// Every pixel that shows is in exactly one span (a blend pixel in a blend
// span), no copy span holds a transparent pixel, and blend spans go in
// whole groups unless they reach the end of the row.
TEST(BuildTileImage, SpansHoldEveryShownPixelOnceInWholeBlendGroups) {
  const RgbaImage image = SpanTile();
  for (PixelLayout layout : kLayouts) {
    const kit::TileImage tile = MakeTile(image, true, layout);
    const int group = kit::BlendGroup(layout);
    for (int y = 0; y < image.height; ++y) {
      std::vector<int> copied(image.width, 0), blended(image.width, 0);
      const auto mark = [&](const kit::TileSpan& s, std::vector<int>& into) {
        ASSERT_LT(s.start, s.end) << Name(layout) << " row " << y;
        ASSERT_LE(s.end, image.width) << Name(layout) << " row " << y;
        for (int x = s.start; x < s.end; ++x) ++into[x];
      };
      for (std::uint32_t i = tile.row_copies[y]; i < tile.row_copies[y + 1]; ++i) mark(tile.copies[i], copied);
      for (std::uint32_t i = tile.row_blends[y]; i < tile.row_blends[y + 1]; ++i) {
        const kit::TileSpan s = tile.blends[i];
        mark(s, blended);
        EXPECT_TRUE((s.end - s.start) % group == 0 || s.end == image.width)
            << Name(layout) << " row " << y << " blend span " << s.start << ".." << s.end;
      }
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t a = image.At(x, y).a;
        const std::string at = std::string(Name(layout)) + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        EXPECT_LE(copied[x] + blended[x], 1) << at;
        if (a == 0) {
          EXPECT_EQ(copied[x], 0) << at;
        } else if (a == 255) {
          EXPECT_EQ(copied[x] + blended[x], 1) << at;
        } else {
          EXPECT_EQ(blended[x], 1) << at;
        }
      }
    }
    EXPECT_EQ(tile.row_copies[2], tile.row_copies[1]) << "a row with nothing shown has no span";
    EXPECT_EQ(tile.row_blends[2], tile.row_blends[1]);
  }
}

// Drawn with a clip, a tile gives exactly the whole drawing's pixels inside
// it and leaves the rest: every pair of clip columns over the tile's width
// (cutting spans at every point), with the whole drawing checked against
// the per-pixel model.
TEST(DrawTile, AClipCutsEverySpanExactly) {
  const RgbaImage image = SpanTile();
  constexpr int kX = 100, kY = 50;
  for (PixelLayout layout : kLayouts) {
    const kit::TileImage tile = MakeTile(image, true, layout);
    const TestSurface untouched(layout, 640, 480);
    TestSurface whole(layout, 640, 480);
    const auto before = whole.Snapshot();
    kit::DrawTile(whole.surface(), kX, kY, tile, true);
    ExpectDrawn(before, whole, image, true, true, kX, kY, std::string(Name(layout)) + " whole");
    for (int x0 = kX - 1; x0 <= kX + image.width; ++x0) {
      for (int x1 = x0 + 1; x1 <= kX + image.width + 1; ++x1) {
        TestSurface cut(layout, 640, 480);
        const kit::PixelRect clip{x0, kY + 1, x1, kY + image.height};
        kit::DrawTile(cut.surface(), clip, kX, kY, tile, true);
        for (int y = kY - 1; y <= kY + image.height; ++y) {
          for (int x = kX - 1; x <= kX + image.width; ++x) {
            const bool inside = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
            ASSERT_EQ(cut.Get(x, y), inside ? whole.Get(x, y) : untouched.Get(x, y)) << Name(layout) << " clip columns " << x0 << ".." << x1 << " at (" << x << "," << y << ")";
          }
        }
      }
    }
  }
}

// --- Rectangles ---------------------------------------------------------------------------

struct RectCase {
  const char* name;
  int x1, y1, x2, y2;
  int left, top, right, bottom;  // the filled area, right/bottom exclusive
};

class FillRectCase : public ::testing::TestWithParam<std::tuple<PixelLayout, RectCase>> {};

TEST_P(FillRectCase, FillsTheOrderedClippedArea) {
  const auto& [layout, c] = GetParam();
  TestSurface target(layout, 640, 480);
  const auto before = target.Snapshot();
  TestSurface reference(layout, 640, 480);
  const std::uint32_t red = kit::PackColor(layout, 255, 0, 0);
  kit::FillRect(target.surface(), c.x1, c.y1, c.x2, c.y2, red);
  int filled = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
      filled += in;
      ASSERT_EQ(target.Get(x, y), in ? red : reference.Get(x, y)) << c.name << " at " << x << "," << y;
    }
  }
  EXPECT_EQ(filled, std::max(0, c.right - c.left) * std::max(0, c.bottom - c.top));
  (void)before;
}

const RectCase kRects[] = {
    {"square_50", 100, 100, 150, 150, 100, 100, 150, 150},
    {"swapped_x", 150, 100, 100, 150, 100, 100, 150, 150},
    {"swapped_y", 100, 150, 150, 100, 100, 100, 150, 150},
    {"swapped_both", 150, 150, 100, 100, 100, 100, 150, 150},
    {"empty_width", 100, 100, 100, 150, 0, 0, 0, 0},
    {"empty_height", 100, 100, 150, 100, 0, 0, 0, 0},
    {"cut_left_top", -20, -30, 10, 5, 0, 0, 10, 5},
    {"cut_right_bottom", 630, 470, 700, 500, 630, 470, 640, 480},
    {"whole_screen_and_more", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 640, 480},
    {"wholly_left", -100, 10, -50, 60, 0, 0, 0, 0},
    {"wholly_below", 10, 480, 60, 530, 0, 0, 0, 0},
    {"one_pixel", 639, 479, 640, 480, 639, 479, 640, 480},
};

INSTANTIATE_TEST_SUITE_P(Cases, FillRectCase, ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::ValuesIn(kRects)),
                         [](const auto& info) {
                           return std::string(Name(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
