// The recorded drawing: after every frame the target must equal the same
// drawing done whole, pixel for pixel, and every pixel that changed since
// the frame before must lie in the areas reported changed (the presenter
// sends only those). Random frames, each mostly the one before with a few
// commands moved, added, dropped or recoloured, over thousands of frames.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "draw/draw.h"
#include "draw/draw_list.h"
#include "draw/tile_form.h"

namespace {

using kit::ChangedAreas;
using kit::DrawCommand;
using kit::FrameRecorder;
using kit::PixelLayout;
using kit::PixelRect;
using kit::Surface;
using kit::TileImage;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Target {
  explicit Target(PixelLayout layout)
      : pitch(kWidth * kit::BytesPerPixel(layout) + 8), bytes(static_cast<std::size_t>(pitch) * kHeight, 0x5A) {
    surface = Surface{bytes.data(), pitch, kWidth, kHeight, layout};
  }
  int pitch;
  std::vector<std::uint8_t> bytes;
  Surface surface;
  std::uint32_t At(int x, int y) const {
    if (surface.layout == PixelLayout::kXrgb8888) return surface.Row<std::uint32_t>(y)[x];
    return surface.Row<std::uint16_t>(y)[x];
  }
};

// Tiles of every kind: opaque, colour-keyed (black holes and near-black
// edges), alpha with 0, 255 and values between, a mostly empty one with a
// small visible part off its centre, and one wider than the screen; then a
// background filling the screen, one colour with a line every 100 rows,
// and a shadow of that colour with a dark band, which differs from the
// background under it only in the band and where it hides a line. A tile
// rebuilt in place (a picture reloaded) gets new pixels of its kind: the
// background and the shadow another colour and lines, the mostly empty one
// its visible part elsewhere.
constexpr int kBackground = 6;
constexpr int kShadow = 7;
constexpr int kFigure = 8;
constexpr int kTiles = 8;
constexpr std::uint8_t kGround[3] = {200, 210, 220};
struct TileSet {
  explicit TileSet(PixelLayout layout, std::mt19937& rng) {
    Add(layout, rng, 64, 48, false, 0);
    Add(layout, rng, 90, 70, false, 1);
    Add(layout, rng, 40, 40, true, 2);
    Add(layout, rng, 120, 100, true, 3);
    Add(layout, rng, 700, 30, false, 0);
    Add(layout, rng, kWidth, kHeight, false, 4);
    Add(layout, rng, 100, 60, false, 5);
    Add(layout, rng, 60, 90, true, 6);
  }
  // The figure: a head (columns 25..34, rows 0..19), arms (all 60 columns,
  // rows 20..39) and a body (columns 20..39, rows 40..89).
  static bool InFigure(int x, int y) {
    return (y < 20 && x >= 25 && x < 35) || (y >= 20 && y < 40) || (y >= 40 && x >= 20 && x < 40);
  }
  struct Recipe {
    int w, h;
    bool alpha;
    int kind;
    int variant;
  };
  void Add(PixelLayout layout, std::mt19937& rng, int w, int h, bool alpha, int kind) {
    recipes.push_back(Recipe{w, h, alpha, kind, 0});
    tiles.emplace_back();
    Build(layout, rng, recipes.back(), &tiles.back());
  }
  // The tile of `handle` built again, into the same object.
  void Rebuild(PixelLayout layout, std::mt19937& rng, int handle) {
    Recipe& r = recipes[static_cast<std::size_t>(handle - 1)];
    ++r.variant;
    Build(layout, rng, r, &tiles[static_cast<std::size_t>(handle - 1)]);
  }
  static void Build(PixelLayout layout, std::mt19937& rng, const Recipe& r, TileImage* out) {
    const int w = r.w, h = r.h, kind = r.kind;
    const int shift = r.variant % 3;
    const std::uint8_t ground[3] = {kGround[0], kGround[1], static_cast<std::uint8_t>(kGround[2] - 40 * shift)};
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(rng());
        p[1] = static_cast<std::uint8_t>(rng());
        p[2] = static_cast<std::uint8_t>(rng());
        p[3] = 255;
        if (kind == 1 && (x + y) % 5 == 0) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(rng() % 8);  // key
        if (kind == 2) p[3] = std::array<std::uint8_t, 4>{0, 255, 128, static_cast<std::uint8_t>(rng())}[rng() % 4];
        if (kind == 3) {
          const int x0 = 70 - 30 * shift, y0 = 10 + 25 * shift;
          p[3] = (x > x0 && x < x0 + 30 && y > y0 && y < y0 + 30) ? static_cast<std::uint8_t>(1 + rng() % 255) : 0;
        }
        if (kind == 6) p[3] = InFigure(x, y) ? static_cast<std::uint8_t>(128 + rng() % 128) : 0;
        if (kind == 4 || kind == 5) std::memcpy(p, ground, 3);
        if (kind == 4 && (y + 7 * shift) % 100 == 0) p[0] = p[1] = p[2] = 90;                    // a line
        if (kind == 5 && y >= 20 && y < 30 && x >= 10 && x < 90) p[0] = p[1] = p[2] = 30;  // the band
      }
    }
    ASSERT_TRUE(kit::BuildTileImage(rgba.data(), static_cast<std::size_t>(w) * 4, w, h, r.alpha, layout, out));
  }
  std::vector<Recipe> recipes;
  std::vector<TileImage> tiles;
};

TileSet* the_tiles = nullptr;
const TileImage* Lookup(int handle, PixelLayout) {
  if (handle < 1 || handle > static_cast<int>(the_tiles->tiles.size())) return nullptr;
  return &the_tiles->tiles[handle - 1];
}

// One drawing call as the game would make it.
struct Call {
  enum Kind { kClear, kTile, kRect } kind;
  int x = 0, y = 0, x2 = 0, y2 = 0;
  int handle = 1;
  bool transparent = false;
  std::uint32_t color = 0;
};

int Position(std::mt19937& rng, int size) {
  switch (rng() % 8) {
    case 0:
      return -static_cast<int>(rng() % 200);  // off the left or top edge
    case 1:
      return size - 20 + static_cast<int>(rng() % 200);  // off the other edge
    case 2:
      return (rng() % 2) ? INT_MAX - 10 : INT_MIN + 10;
    default:
      return static_cast<int>(rng() % size);
  }
}

Call RandomCall(std::mt19937& rng, PixelLayout layout) {
  Call c;
  const unsigned pick = rng() % 10;
  if (pick == 0) {
    c.kind = Call::kClear;
  } else if (pick < 4) {
    c.kind = Call::kRect;
    c.x = Position(rng, kWidth);
    c.y = Position(rng, kHeight);
    c.x2 = c.x == INT_MAX - 10 || c.x == INT_MIN + 10 ? c.x : c.x + static_cast<int>(rng() % 300) - 100;
    c.y2 = c.y == INT_MAX - 10 || c.y == INT_MIN + 10 ? c.y : c.y + static_cast<int>(rng() % 300) - 100;
    c.color = kit::PackColor(layout, static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                             static_cast<int>(rng() % 256));
  } else {
    c.kind = Call::kTile;
    c.handle = 1 + static_cast<int>(rng() % kTiles);
    if (rng() % 20 == 0) c.handle = 99;  // names no tile: recorded by nobody
    c.x = Position(rng, kWidth);
    c.y = Position(rng, kHeight);
    c.transparent = rng() % 2;
  }
  return c;
}

// A coordinate moved by a step, held within int: positions near the limits
// are among the cases drawn.
int Stepped(int value, int step) {
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(value) + step, INT_MIN, INT_MAX));
}

// A frame's calls: usually the last frame's, a little changed.
std::vector<Call> NextFrame(std::vector<Call> calls, std::mt19937& rng, PixelLayout layout) {
  if (calls.empty() || rng() % 25 == 0) {
    calls.clear();
    const int n = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) calls.push_back(RandomCall(rng, layout));
    // Most frames start as the game's do: cleared, or a picture over it all.
    if (rng() % 4 != 0) calls.insert(calls.begin(), Call{Call::kClear});
    if (rng() % 3 == 0) calls.insert(calls.begin() + 1, Call{Call::kTile, 0, 0, 0, 0, 5, false, 0});
    // Half of them as the game's: the background, then shadows over it.
    if (rng() % 2 == 0) {
      calls.insert(calls.begin() + 1, Call{Call::kTile, 0, 0, 0, 0, kBackground, false, 0});
      for (int i = 0; i < 2; ++i) {
        Call shadow{Call::kTile, Position(rng, kWidth), Position(rng, kHeight), 0, 0, kShadow, false, 0};
        calls.insert(calls.begin() + 2 + static_cast<std::ptrdiff_t>(rng() % (calls.size() - 1)), shadow);
      }
    }
    return calls;
  }
  const int edits = static_cast<int>(rng() % 3);
  for (int e = 0; e < edits; ++e) {
    const std::size_t i = rng() % calls.size();
    switch (rng() % 5) {
      case 0:  // a step, as walking takes
        calls[i].x = Stepped(calls[i].x, static_cast<int>(rng() % 17) - 8);
        calls[i].y = Stepped(calls[i].y, static_cast<int>(rng() % 17) - 8);
        calls[i].x2 = Stepped(calls[i].x2, static_cast<int>(rng() % 3) - 1);
        break;
      case 1:
        calls.insert(calls.begin() + static_cast<std::ptrdiff_t>(i + 1), RandomCall(rng, layout));
        break;
      case 2:
        if (calls.size() > 1) calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      case 3:
        calls[i].color ^= 0x10;
        calls[i].transparent = !calls[i].transparent;
        break;
      default:
        calls[i].handle = 1 + static_cast<int>(rng() % kTiles);
        break;
    }
  }
  return calls;
}

void DrawWhole(const Call& c, const Surface& s) {
  switch (c.kind) {
    case Call::kClear:
      kit::FillRect(s, 0, 0, kWidth, kHeight, 0);
      break;
    case Call::kRect:
      kit::FillRect(s, c.x, c.y, c.x2, c.y2, c.color);
      break;
    case Call::kTile:
      if (const TileImage* t = Lookup(c.handle, s.layout)) kit::DrawTile(s, c.x, c.y, *t, c.transparent);
      break;
  }
}

void Record(const Call& c, FrameRecorder& r) {
  switch (c.kind) {
    case Call::kClear:
      r.Record(DrawCommand::Clear());
      break;
    case Call::kRect:
      r.Record(DrawCommand::Rect(c.x, c.y, c.x2, c.y2, c.color));
      break;
    case Call::kTile:
      if (const TileImage* t = Lookup(c.handle, PixelLayout::kXrgb8888)) {
        r.Record(DrawCommand::Tile(c.x, c.y, c.handle, *t, c.transparent));
      }
      break;
  }
}

bool Inside(const ChangedAreas& areas, int x, int y) {
  for (const PixelRect& r : areas) {
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
  }
  return false;
}

class RecordedDrawing : public ::testing::TestWithParam<PixelLayout> {};

TEST_P(RecordedDrawing, EveryFrameEqualsTheWholeDrawingAndItsChangesAreReported) {
  const PixelLayout layout = GetParam();
  std::mt19937 rng(20261215u + static_cast<unsigned>(layout));
  TileSet tiles(layout, rng);
  the_tiles = &tiles;
  // Lookup ignores the layout: every tile is built in this one.
  Target recorded(layout), whole(layout);
  FrameRecorder recorder(kWidth, kHeight);
  std::vector<Call> calls;
  std::vector<std::uint8_t> last_shown = recorded.bytes;
  std::int64_t drawn = 0;
  constexpr int kFrames = 3000;
  // Rebuilds are drawn from a generator of their own: the frames' calls
  // stay those of the generator above.
  std::mt19937 rebuilds(17u + static_cast<unsigned>(layout));
  // The calls recorded and not yet drawn: the whole drawing does them where
  // the recorder does, when the pixels are read, with the tiles as they are
  // then.
  std::vector<Call> undrawn;
  const auto apply = [&](ChangedAreas* changed) {
    recorder.Apply(recorded.surface, Lookup, changed);
    for (const Call& c : undrawn) DrawWhole(c, whole.surface);
    undrawn.clear();
  };
  for (int frame = 0; frame < kFrames; ++frame) {
    calls = NextFrame(calls, rng, layout);
    ChangedAreas changed;
    // Now and then something reads the pixels in the middle of a frame.
    const std::size_t read_at = rng() % 8 == 0 ? rng() % calls.size() : calls.size();
    // And now and then a picture is reloaded part-way through the list: a
    // tile rebuilt in place with other pixels, and the recorder told.
    const std::size_t rebuild_at = rebuilds() % 10 == 0 ? rebuilds() % calls.size() : calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (i == read_at) apply(&changed);
      if (i == rebuild_at) {
        // Mostly the background, the shadow and the mostly empty one, whose
        // old pixels' areas are the ones that would mislead.
        const int any = 1 + static_cast<int>(rebuilds() % kTiles);
        tiles.Rebuild(layout, rebuilds, std::array{kBackground, kShadow, 4, any}[rebuilds() % 4]);
        recorder.Forget();
      }
      Record(calls[i], recorder);
      undrawn.push_back(calls[i]);
    }
    apply(&changed);
    // And now and then the pixels are changed behind its back.
    if (rng() % 50 == 0) {
      kit::FillRect(recorded.surface, 10, 10, 30, 30, 0x1234);
      kit::FillRect(whole.surface, 10, 10, 30, 30, 0x1234);
      recorder.Forget();
      changed.Add(PixelRect{10, 10, 30, 30});
    }
    drawn += changed.Area();
    for (int y = 0; y < kHeight; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * recorded.pitch;
      const std::size_t bytes = static_cast<std::size_t>(kWidth) * kit::BytesPerPixel(layout);
      if (std::memcmp(&recorded.bytes[row], &whole.bytes[row], bytes) != 0) {
        for (int x = 0; x < kWidth; ++x) {
          ASSERT_EQ(recorded.At(x, y), whole.At(x, y)) << "frame " << frame << " pixel " << x << "," << y;
        }
      }
      if (std::memcmp(&recorded.bytes[row], &last_shown[row], bytes) == 0) continue;
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = row + static_cast<std::size_t>(x) * kit::BytesPerPixel(layout);
        if (std::memcmp(&recorded.bytes[at], &last_shown[at], kit::BytesPerPixel(layout)) != 0) {
          ASSERT_TRUE(Inside(changed, x, y)) << "frame " << frame << ": pixel " << x << "," << y
                                             << " changed outside the reported areas";
        }
      }
    }
    last_shown = recorded.bytes;
  }
  // The frames change a little each: far less is drawn than whole frames.
  EXPECT_LT(drawn, static_cast<std::int64_t>(kFrames) * kWidth * kHeight / 2);
}

INSTANTIATE_TEST_SUITE_P(, RecordedDrawing, ::testing::Values(PixelLayout::kXrgb8888, PixelLayout::kRgb565),
                         [](const auto& info) {
                           return std::string(info.param == PixelLayout::kXrgb8888 ? "Xrgb8888" : "Rgb565");
                         });

// The game's frame, unchanged and then walked, reports what it must: nothing,
// then the player's and the shadow's old and new places as one area.
// The game's pictures' stand-ins, a target and a recorder for one test.
class RecordedDrawingAreas : public ::testing::Test {
 protected:
  void SetUp() override { the_tiles = &tiles; }
  // Draws what was recorded and answers what it changed.
  ChangedAreas Apply() {
    ChangedAreas changed;
    recorder.Apply(t.surface, Lookup, &changed);
    return changed;
  }
  std::mt19937 rng{7};
  TileSet tiles{PixelLayout::kXrgb8888, rng};
  Target t{PixelLayout::kXrgb8888};
  FrameRecorder recorder{kWidth, kHeight};
};

TEST_F(RecordedDrawingAreas, AnUnchangedFrameChangesNothingAndAStepOnlyItsPlaces) {
  auto frame = [&](int x) {
    recorder.Record(DrawCommand::Clear());
    recorder.Record(DrawCommand::Tile(0, 0, 5, tiles.tiles[4], false));
    recorder.Record(DrawCommand::Tile(x, 200, 2, tiles.tiles[1], false));  // the shadow
    recorder.Record(DrawCommand::Tile(x, 130, 4, tiles.tiles[3], true));   // the player, visible only in part
    return Apply();
  };
  EXPECT_EQ(frame(100).Area(), kWidth * kHeight);
  EXPECT_TRUE(frame(100).Empty());
  const ChangedAreas step = frame(108);
  ASSERT_EQ(step.Count(), 2);
  // The shadow's old and new places, 98 x 70, and the player's visible part's
  // (columns 71..99, rows 11..39 of the tile), 37 x 29.
  EXPECT_EQ(step.Area(), 98 * 70 + 37 * 29);
}

// Over the background, a shadow that steps changes only where it differs
// from what is under it: its band's old and new places, and the line of
// the background it hides when it steps onto one.
TEST_F(RecordedDrawingAreas, AShadowOverTheBackgroundChangesOnlyWhereItDiffersFromIt) {
  auto frame = [&](int x, int y) {
    recorder.Record(DrawCommand::Clear());
    recorder.Record(DrawCommand::Tile(0, 0, kBackground, tiles.tiles[kBackground - 1], false));
    recorder.Record(DrawCommand::Tile(x, y, kShadow, tiles.tiles[kShadow - 1], false));
    return Apply();
  };
  EXPECT_EQ(frame(100, 205).Area(), kWidth * kHeight);
  // The band, columns 10..89 and rows 20..29 of the shadow, 8 pixels on.
  EXPECT_EQ(frame(108, 205).Area(), 88 * 10);
  EXPECT_TRUE(frame(108, 205).Empty());
  // Down onto the line at row 300: the band's rows before (225..234) and
  // now (270..279), and row 300, which it hides across all its 100 columns.
  const ChangedAreas onto = frame(108, 250);
  EXPECT_EQ(onto.Bounds(), (PixelRect{108, 225, 208, 301}));
  // Half off the left edge: only what is on the screen is compared.
  EXPECT_EQ(frame(-50, 250).Bounds(), (PixelRect{0, 270, 208, 301}));
}

// A picture rebuilt in place in the middle of a frame (reloaded, under the
// same handle and tile) and the recorder told: what was recorded before is
// drawn with the new pixels, and the next frame's step redraws all the
// shadow's old place, not only where it differed from the old background.
TEST_F(RecordedDrawingAreas, APictureRebuiltInTheMiddleOfAFrameLeavesNothingOfItsOldPixels) {
  auto record = [&](int x) {
    recorder.Record(DrawCommand::Clear());
    recorder.Record(DrawCommand::Tile(0, 0, kBackground, tiles.tiles[kBackground - 1], false));
    recorder.Record(DrawCommand::Tile(x, 205, kShadow, tiles.tiles[kShadow - 1], false));
  };
  record(100);
  Apply();
  record(100);
  tiles.Rebuild(PixelLayout::kXrgb8888, rng, kBackground);  // the ground another colour
  recorder.Forget();
  EXPECT_EQ(Apply().Area(), kWidth * kHeight);
  record(108);
  const ChangedAreas step = Apply();
  EXPECT_TRUE(step.Bounds().Contains(PixelRect{100, 205, 208, 265}));
  Target whole(PixelLayout::kXrgb8888);
  kit::DrawTile(whole.surface, 0, 0, tiles.tiles[kBackground - 1], false);
  kit::DrawTile(whole.surface, 108, 205, tiles.tiles[kShadow - 1], false);
  int differ = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) differ += t.At(x, y) != whole.At(x, y);
  }
  EXPECT_EQ(differ, 0);
}

// A figure with a narrow head, wide arms and a narrower body: a band for
// each, and a step reports the bands' old and new places, not the box
// around it all.
TEST_F(RecordedDrawingAreas, AFigureChangesItsBandsOnly) {
  const TileImage& figure = tiles.tiles[kFigure - 1];
  PixelRect bands[kit::kVisibleBands];
  ASSERT_EQ(kit::TileVisibleBands(figure, true, bands), 3);
  EXPECT_EQ(bands[0], (PixelRect{25, 0, 35, 20}));
  EXPECT_EQ(bands[1], (PixelRect{0, 20, 60, 40}));
  EXPECT_EQ(bands[2], (PixelRect{20, 40, 40, 90}));
  ASSERT_EQ(kit::TileVisibleBands(figure, false, bands), 1) << "drawn opaque, all of it changes";
  EXPECT_EQ(bands[0], (PixelRect{0, 0, 60, 90}));
  auto frame = [&](int x) {
    recorder.Record(DrawCommand::Clear());
    recorder.Record(DrawCommand::Tile(x, 100, kFigure, figure, true));
    return Apply();
  };
  frame(100);
  // One column on: each band one column wider.
  EXPECT_EQ(frame(101).Area(), 11 * 20 + 61 * 20 + 21 * 50);
}

TEST(ChangedAreasMerge, KeepsAFewRectanglesHoldingEverything) {
  struct Case {
    const char* what;
    std::vector<PixelRect> added;
    int count;
    std::int64_t area;
  };
  const Case cases[] = {
      {"overlapping: one", {{0, 0, 10, 10}, {5, 0, 15, 10}}, 1, 150},
      {"far apart: two", {{0, 0, 10, 10}, {100, 100, 110, 110}}, 2, 200},
      {"touching in a line: one", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 1, 200},
      {"corner to corner, wasteful: two", {{0, 0, 10, 10}, {10, 10, 20, 20}}, 2, 200},
      {"inside another: one", {{0, 0, 100, 100}, {10, 10, 20, 20}}, 1, 10000},
      {"empty: none", {{5, 5, 5, 9}}, 0, 0},
      {"across the foot of another: the overlap cut from it", {{40, 5, 60, 30}, {0, 20, 100, 30}}, 2, 300 + 1000},
      {"across the head of another: the same", {{0, 0, 100, 10}, {40, 5, 60, 30}}, 2, 1000 + 400},
      {"across the left of another: the same", {{0, 0, 20, 100}, {10, 40, 60, 60}}, 2, 2000 + 800},
      {"through the middle of another: both whole", {{0, 0, 100, 10}, {40, -5, 45, 30}}, 2, 1000 + 175},
  };
  for (const Case& c : cases) {
    ChangedAreas areas;
    for (const PixelRect& r : c.added) areas.Add(r);
    EXPECT_EQ(areas.Count(), c.count) << c.what;
    EXPECT_EQ(areas.Area(), c.area) << c.what;
    // Every pixel added is held.
    for (const PixelRect& r : c.added) {
      for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
          EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const PixelRect& m) { return m.Contains({x, y, x + 1, y + 1}); }))
              << c.what << " (" << x << "," << y << ")";
        }
      }
    }
  }
  // Many far apart: at most kMaxRects, every one still held.
  ChangedAreas many;
  std::vector<PixelRect> added;
  for (int i = 0; i < 20; ++i) added.push_back(PixelRect{i * 30, (i * 47) % 400, i * 30 + 5, (i * 47) % 400 + 5});
  for (const PixelRect& r : added) many.Add(r);
  EXPECT_LE(many.Count(), ChangedAreas::kMaxRects);
  for (const PixelRect& r : added) {
    EXPECT_TRUE(std::any_of(many.begin(), many.end(), [&](const PixelRect& m) { return m.Contains(r); }));
  }
}

}  // namespace
