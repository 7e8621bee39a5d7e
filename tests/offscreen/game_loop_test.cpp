// The game loop run in this process on SDL's offscreen driver, frame by
// frame: scripted keys go in, every presented frame is read back.
//
// The test pictures say where they are drawn: every pixel of the player and
// shadow pictures carries its own column and row (red = column low byte,
// green = row, blue = a marker plus the column's high bit), so any visible
// pixel gives the picture's top-left exactly, even far off the screen's
// edge. The background is one flat colour and the square is the only pure
// red. Expected positions are worked out by hand from the game's rules and
// written down as tables.
#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/action_demo.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "platform/window_checks.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// --- the test pictures -------------------------------------------------------

constexpr std::uint32_t kBackground = 0x206020;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr int kPlayerMarker = 0x80;  // blue of a player pixel, plus column >> 8
constexpr int kShadowMarker = 0x40;  // blue of a shadow pixel, plus column >> 8

// RGB bytes of a w x h picture whose pixel (u, v) names itself.
std::vector<std::uint8_t> SelfLocatingPicture(int w, int h, int marker) {
  std::vector<std::uint8_t> rgb;
  for (int v = 0; v < h; ++v) {
    for (int u = 0; u < w; ++u) {
      rgb.push_back(static_cast<std::uint8_t>(u & 0xFF));
      rgb.push_back(static_cast<std::uint8_t>(v));
      rgb.push_back(static_cast<std::uint8_t>(marker | (u >> 8)));
    }
  }
  return rgb;
}

// A truecolour PNG without alpha: the player is drawn with the colour key,
// and no pixel of it is near black.
void WritePng(const std::filesystem::path& path, int w, int h, const std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&image, path.string().c_str(), 0, rgb.data(), 0, nullptr), 0);
}

// An uncompressed 24-bit bottom-up BMP.
void WriteBmp(const std::filesystem::path& path, int w, int h, const std::vector<std::uint8_t>& rgb) {
  const int row = (w * 3 + 3) & ~3;
  std::string out = "BM";
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  le(54 + row * h, 4), le(0, 4), le(54, 4), le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(24, 2);
  le(0, 4), le(row * h, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      out.push_back(static_cast<char>(p[2]));
      out.push_back(static_cast<char>(p[1]));
      out.push_back(static_cast<char>(p[0]));
    }
    out.append(static_cast<std::size_t>(row - w * 3), '\0');
  }
  WriteFile(path, out);
}

void WriteTestPictures(const std::filesystem::path& dir) {
  WritePng(dir / "jiki.png", 320, 240, SelfLocatingPicture(320, 240, kPlayerMarker));
  WriteBmp(dir / "kage.bmp", 320, 120, SelfLocatingPicture(320, 120, kShadowMarker));
  std::vector<std::uint8_t> flat;
  for (int i = 0; i < 640 * 480; ++i) flat.insert(flat.end(), {0x20, 0x60, 0x20});
  WriteBmp(dir / "haikei_white.bmp", 640, 480, flat);
}

// --- reading a frame ---------------------------------------------------------

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};

struct Rect {  // inclusive pixel bounds
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "[" << r.left << ".." << r.right << "] x [" << r.top << ".." << r.bottom << "]";
}

// What one presented frame shows.
struct Seen {
  std::optional<Point> player;  // top-left of the player picture
  std::optional<Point> shadow;  // top-left of the shadow picture
  std::optional<Rect> red;      // bounds of the red pixels
  bool red_is_filled_rect = true;
  bool pictures_whole = true;   // every visible pixel agrees on its picture's place
  int unexplained = 0;          // pixels that are none of the above nor background
};

Seen Read(const kit::Surface& frame) {
  Seen seen;
  int red_count = 0;
  auto locate = [&](std::optional<Point>& where, int x, int y, std::uint32_t c) {
    const int u = static_cast<int>(((c >> 16) & 0xFF) | ((c & 1) << 8));
    const int v = static_cast<int>((c >> 8) & 0xFF);
    const Point p{x - u, y - v};
    if (!where) where = p;
    if (*where != p) seen.pictures_whole = false;
  };
  for (int y = 0; y < frame.height; ++y) {
    const auto* row = frame.Row<std::uint32_t>(y);
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t c = row[x] & 0xFFFFFF;
      const int blue = static_cast<int>(c & 0xFF);
      if (c == kBackground) continue;
      if (c == kRed) {
        ++red_count;
        if (!seen.red) seen.red = Rect{x, y, x, y};
        seen.red->left = std::min(seen.red->left, x);
        seen.red->right = std::max(seen.red->right, x);
        seen.red->bottom = y;
      } else if ((blue & ~1) == kPlayerMarker) {
        locate(seen.player, x, y, c);
      } else if ((blue & ~1) == kShadowMarker) {
        locate(seen.shadow, x, y, c);
      } else {
        ++seen.unexplained;
      }
    }
  }
  if (seen.red) {
    const Rect& r = *seen.red;
    seen.red_is_filled_rect = red_count == (r.right - r.left + 1) * (r.bottom - r.top + 1);
  }
  return seen;
}

// The red pixels a 50 x 50 square with its top-left at (left, top) leaves on
// the 640 x 480 screen, or nothing when it is wholly outside.
std::optional<Rect> VisibleSquare(int left, int top) {
  const Rect r{std::max(left, 0), std::max(top, 0), std::min(left + 49, 639), std::min(top + 49, 479)};
  if (r.left > r.right || r.top > r.bottom) return std::nullopt;
  return r;
}

// --- running the game ----------------------------------------------------------

enum Keys : unsigned {
  kNone = 0,
  kUp = 1,
  kDown = 2,
  kLeft = 4,
  kRight = 8,
  kJump = 16,   // C
  kThrow = 32,  // X
  kEscape = 64,
};

struct KeyCode {
  unsigned key;
  int code;  // keyboard key code
};
constexpr KeyCode kKeyCodes[] = {{kUp, 0xC8},   {kDown, 0xD0},  {kLeft, 0xCB},  {kRight, 0xCD},
                                 {kJump, 0x2E}, {kThrow, 0x2D}, {kEscape, 0x01}};

// Keys held during loop frame n (1-based). Frame 1 always holds none: the
// key table is first read on frame 2's message pump.
using Script = std::function<unsigned(int frame)>;

struct GameRun {
  int result = 0;
  std::vector<Seen> frames;  // frames[0] is loop frame 1
  const Seen& frame(int n) const { return frames.at(static_cast<std::size_t>(n - 1)); }
};

class GameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(runtime_.path().string().c_str(), 0700);
    WriteTestPictures(work_.path());
    devices_ = kit::UseScriptedDevices();
    kit::SetPresentPacing(false);
  }

  void TearDown() override {
    kit::SetFrameObserver({});
    kit::SetPresentPacing(true);
    kit::UseSdlDevices();
  }

  void Hold(unsigned keys) {
    for (const KeyCode& k : kKeyCodes) devices_->SetKey(k.code, (keys & k.key) != 0);
  }

  // Runs GameMain for `frame_count` frames of `script`, then holds Escape.
  // `after_frame`, when given, runs after each frame has been read.
  GameRun Run(const Script& script, int frame_count, const std::function<void(int, const kit::Surface&)>& after_frame = {}) {
    GameRun run;
    Hold(kNone);
    kit::SetFrameObserver([&](const kit::Surface& frame) {
      if (frame.layout != kit::PixelLayout::kXrgb8888) ADD_FAILURE() << "frames are read as 32-bit pixels";
      run.frames.push_back(Read(frame));
      const int n = static_cast<int>(run.frames.size());
      if (after_frame) after_frame(n, frame);
      Hold(n < frame_count ? script(n + 1) : kEscape);
      devices_->AdvanceClock(1);
      if (n > frame_count + 2) {  // Escape did not end it; stop it another way
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      }
    });
    run.result = GameMain();
    kit::SetFrameObserver({});
    return run;
  }

  TempDir work_;
  TempDir runtime_;
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  ScopedChdir cwd_{work_.path()};
  kit::ScriptedDevices* devices_ = nullptr;
};

// Every frame shows the flat background under everything, whole pictures and
// at most one filled red rectangle.
void ExpectCleanFrames(const GameRun& run) {
  for (std::size_t i = 0; i < run.frames.size(); ++i) {
    const Seen& s = run.frames[i];
    EXPECT_EQ(s.unexplained, 0) << "frame " << i + 1;
    EXPECT_TRUE(s.pictures_whole) << "frame " << i + 1;
    EXPECT_TRUE(s.red_is_filled_rect) << "frame " << i + 1;
  }
}

// --- walking ----------------------------------------------------------------------

TEST_F(GameLoop, WalksEightPixelsAFrameAndOppositeKeysCancel) {
  struct Stretch {
    unsigned keys;
    int frames;
    int dx, dy;  // expected movement per frame
  };
  const std::vector<Stretch> stretches = {
      {kNone, 1, 0, 0},
      {kRight, 2, 8, 0},
      {kLeft, 1, -8, 0},
      {kDown, 1, 0, 8},
      {kUp, 2, 0, -8},
      {kLeft | kRight, 2, 0, 0},
      {kUp | kDown, 2, 0, 0},
      {kUp | kDown | kLeft | kRight, 2, 0, 0},
      {kLeft | kDown, 1, -8, 8},
      {kRight | kUp | kDown, 1, 8, 0},
      // Off the left and top edges with no limit, and back again.
      {kLeft, 45, -8, 0},
      {kUp, 40, 0, -8},
      {kRight | kDown, 40, 8, 8},
      {kRight, 5, 8, 0},
      // Off the right and bottom edges.
      {kRight | kDown, 50, 8, 8},
  };
  std::vector<unsigned> keys;
  std::vector<Point> expected;
  Point at{160, 120};
  for (const Stretch& s : stretches) {
    for (int i = 0; i < s.frames; ++i) {
      at = {at.x + s.dx, at.y + s.dy};
      keys.push_back(s.keys);
      expected.push_back(at);
    }
  }
  const int count = static_cast<int>(keys.size());

  const GameRun run = Run([&](int n) { return keys[static_cast<std::size_t>(n - 1)]; }, count);
  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(static_cast<int>(run.frames.size()), count);
  ExpectCleanFrames(run);
  for (int n = 1; n <= count; ++n) {
    const Point want = expected[static_cast<std::size_t>(n - 1)];
    const Seen& s = run.frame(n);
    const bool player_visible = want.x > -320 && want.x < 640 && want.y > -240 && want.y < 480;
    // The opaque test player always covers the shadow's top 40 rows.
    const bool shadow_visible = want.x > -320 && want.x < 640 && want.y + 240 < 480 && want.y + 320 > 0;
    EXPECT_EQ(s.player, player_visible ? std::optional(want) : std::nullopt) << "frame " << n;
    EXPECT_EQ(s.shadow, shadow_visible ? std::optional(Point{want.x, want.y + 200}) : std::nullopt) << "frame " << n;
    EXPECT_FALSE(s.red) << "frame " << n;
  }
  // Spot checks of the stretches off the edges, worked out by hand.
  EXPECT_EQ(run.frame(15).player, (Point{168, 120}));
  EXPECT_EQ(run.frame(60).player, (Point{-192, 120})) << "partly visible past the left edge";
  EXPECT_EQ(run.frame(100).player, (Point{-192, -200})) << "partly visible past the top-left corner";
  EXPECT_EQ(run.frame(140).player, (Point{128, 120})) << "back on the screen";
  EXPECT_EQ(count, 195);
  EXPECT_EQ(run.frame(195).player, std::nullopt) << "at (568, 520), wholly past the bottom edge";
  EXPECT_EQ(run.frame(195).shadow, std::nullopt);
}

// --- jumping ----------------------------------------------------------------------

// The picture's top row at jump frame n is trunc(120 - h * 5 / 3) with
// h = -0.025 n^2 + 3 n, worked out by hand.
struct JumpRow {
  int jump_frame;
  int top;
};
constexpr JumpRow kJumpRows[] = {
    {1, 115},    // h 2.975, 115.0417
    {2, 110},    // h 5.9, 110.1667
    {10, 74},    // h 27.5, 74.1667
    {30, 7},     // h 67.5, 7.5: truncated, not rounded
    {57, -29},   // h 89.775, -29.625: toward zero, not down
    {60, -30},   // h 90, the top: the picture 150 pixels up
    {72, -24},   // h 86.4 rounds to just above it in doubles: -24.00000000000001;
                 // a fused multiply-add would give just below, and -23
    {90, 7},     // h 67.5
    {110, 74},   // h 27.5
    {119, 115},  // h about 2.975
    {120, 120},  // h exactly 0: still jumping, on the ground row
    {121, 120},  // h below 0: the jump ends with height 0
    {122, 115},  // C still held: the next jump's frame 1
    {123, 110},  // and its frame 2
};

TEST_F(GameLoop, JumpFollowsItsCurveAndRepeatsWhileTheButtonIsHeld) {
  // C held from loop frame 2 on, so jump frame n is loop frame n + 1.
  const GameRun run = Run([](int n) { return n >= 2 ? unsigned{kJump} : unsigned{kNone}; }, 124);
  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.frames.size(), 124u);
  ExpectCleanFrames(run);
  EXPECT_EQ(run.frame(1).player, (Point{160, 120}));
  for (const JumpRow& row : kJumpRows) {
    EXPECT_EQ(run.frame(row.jump_frame + 1).player, (Point{160, row.top})) << "jump frame " << row.jump_frame;
  }
  // In the air the whole time: holding C restarts nothing until the landing.
  for (int j = 1; j <= 119; ++j) {
    ASSERT_TRUE(run.frame(j + 1).player) << "jump frame " << j;
    EXPECT_LT(run.frame(j + 1).player->y, 120) << "jump frame " << j;
  }
  // The shadow stays on the ground.
  for (int n = 1; n <= 124; ++n) EXPECT_EQ(run.frame(n).shadow, (Point{160, 320})) << "frame " << n;
}

TEST_F(GameLoop, PressingJumpInTheAirDoesNothing) {
  // C for one frame, then again in mid-jump and near its end.
  const GameRun run = Run(
      [](int n) { return n == 2 || (n >= 40 && n <= 45) || n == 121 ? unsigned{kJump} : unsigned{kNone}; }, 124);
  ASSERT_EQ(run.frames.size(), 124u);
  for (const JumpRow& row : kJumpRows) {
    if (row.jump_frame > 121) continue;
    EXPECT_EQ(run.frame(row.jump_frame + 1).player, (Point{160, row.top})) << "jump frame " << row.jump_frame;
  }
  EXPECT_EQ(run.frame(123).player, (Point{160, 120})) << "landed and stays down";
  EXPECT_EQ(run.frame(124).player, (Point{160, 120}));
}

TEST_F(GameLoop, FractionalRowsAreTruncatedTowardZero) {
  struct Case {
    int down_frames;  // walked down first: 8 pixels each
    int jump_frame;
    int top;  // trunc(120 + 8 * down - h * 5 / 3)
  };
  const Case cases[] = {
      {0, 57, -29},  // -29.625
      {7, 51, 29},   // 176 - 146.625 = 29.375
  };
  for (const Case& c : cases) {
    // Down for down_frames from frame 2, then C for one frame.
    const int jump_start = 2 + c.down_frames;
    const int frame = jump_start + c.jump_frame - 1;
    const GameRun run = Run(
        [&](int n) {
          if (n >= 2 && n < jump_start) return unsigned{kDown};
          return n == jump_start ? unsigned{kJump} : unsigned{kNone};
        },
        frame);
    ASSERT_EQ(static_cast<int>(run.frames.size()), frame);
    EXPECT_EQ(run.frame(frame).player, (Point{160, c.top})) << "jump frame " << c.jump_frame;
    EXPECT_EQ(run.frame(frame).shadow, (Point{160, 120 + 8 * c.down_frames + 200}));
  }
}

// --- the square ------------------------------------------------------------------

TEST_F(GameLoop, SquareFliesLeftFromItsThrowRowAndIsGoneBelowMinus100) {
  // Jump from frame 2; X held from frame 11 (jump frame 10) on; walk left
  // and down during frames 12 to 21 while the square flies.
  const GameRun run = Run(
      [](int n) {
        unsigned keys = kNone;
        if (n == 2) keys |= kJump;
        if (n >= 11) keys |= kThrow;
        if (n >= 12 && n <= 21) keys |= kLeft | kDown;
        return keys;
      },
      70);
  ASSERT_EQ(run.frames.size(), 70u);
  ExpectCleanFrames(run);
  for (int n = 1; n <= 10; ++n) EXPECT_FALSE(run.frame(n).red) << "frame " << n;
  // Thrown on frame 11 from the player at (160, 120) at height 27.5: left
  // 160 + 70 - 6 = 224, top trunc(120 + 100 - 45.8333) = 174. Then 6 pixels
  // a frame to the left on that row, whatever the player does.
  for (int n = 11; n <= 56; ++n) {
    EXPECT_EQ(run.frame(n).red, VisibleSquare(224 - 6 * (n - 11), 174)) << "frame " << n;
  }
  EXPECT_EQ(run.frame(11).red, (Rect{224, 174, 273, 223}));
  EXPECT_EQ(run.frame(56).red, (Rect{0, 174, 3, 223})) << "left edge at -46";
  // Left edges -52 .. -100 (frames 57 to 65) draw nothing on the screen; on
  // frame 66 it would be -106, below -100: the square is gone.
  for (int n = 57; n <= 66; ++n) EXPECT_FALSE(run.frame(n).red) << "frame " << n;
  // X still held: the next square leaves on frame 67, from where the player
  // is then: x 80, row 200, jump frame 66 (h 89.1, 148.5 pixels up).
  EXPECT_EQ(run.frame(67).red, VisibleSquare(80 + 64, 151));
  EXPECT_EQ(run.frame(68).red, VisibleSquare(80 + 58, 151));
  EXPECT_EQ(run.frame(67).player, (Point{80, 51}));
}

TEST_F(GameLoop, SquareThrownTooFarLeftIsGoneAtOnce) {
  // Walk left 41 frames to x -168; throw there (square at -104, below
  // -100); then keep X held while walking right.
  const GameRun run = Run(
      [](int n) {
        if (n >= 2 && n <= 42) return unsigned{kLeft};
        if (n == 43) return unsigned{kThrow};
        return n >= 44 ? unsigned{kThrow | kRight} : unsigned{kNone};
      },
      52);
  ASSERT_EQ(run.frames.size(), 52u);
  ExpectCleanFrames(run);
  EXPECT_EQ(run.frame(43).player, (Point{-168, 120}));
  // Nothing flies from frame 43, so frame 44 throws again from x -160
  // (square -96, gone on 45 at -102); frame 46 throws from -144 (-80, -86,
  // -92, -98, gone on 50 at -104); frame 51 throws from -104: left edge -40,
  // the first square on the screen.
  for (int n = 1; n <= 50; ++n) EXPECT_FALSE(run.frame(n).red) << "frame " << n;
  EXPECT_EQ(run.frame(51).red, (Rect{0, 220, 9, 269}));
  EXPECT_EQ(run.frame(52).red, (Rect{0, 220, 3, 269}));
}

// --- a missing picture -------------------------------------------------------------

TEST_F(GameLoop, MissingPlayerPictureLeavesTheRestDrawn) {
  std::filesystem::remove(work_ / "jiki.png");
  const GameRun run = Run([](int n) { return n == 3 ? unsigned{kThrow | kRight} : unsigned{kNone}; }, 4);
  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.frames.size(), 4u);
  ExpectCleanFrames(run);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_FALSE(run.frame(n).player) << "frame " << n;
    EXPECT_EQ(run.frame(n).shadow, (Point{n >= 3 ? 168 : 160, 320})) << "frame " << n;
  }
  EXPECT_EQ(run.frame(3).red, (Rect{168 + 64, 220, 168 + 113, 269}));
  EXPECT_EQ(run.frame(4).red, (Rect{168 + 58, 220, 168 + 107, 269}));
}

// --- ending --------------------------------------------------------------------------

TEST_F(GameLoop, EscapeEndsTheLoopBeforeTheNextFrameIsCleared) {
  // The back buffer is still there while EndPlatform takes the window down
  // (the window's hidden event comes first); what it holds then is what the
  // loop left in it.
  std::vector<std::uint32_t> last_presented;
  std::vector<std::uint32_t> at_shut_down;
  int shut_down_looks = 0;
  auto copy = [](const kit::Surface& s) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < s.height; ++y) pixels.insert(pixels.end(), s.Row<std::uint32_t>(y), s.Row<std::uint32_t>(y) + s.width);
    return pixels;
  };
  struct Watch {
    std::vector<std::uint32_t>* out;
    int* looks;
    std::function<std::vector<std::uint32_t>(const kit::Surface&)> copy;
  } watch{&at_shut_down, &shut_down_looks, copy};
  auto on_event = [](void* data, SDL_Event* event) -> int {
    auto* w = static_cast<Watch*>(data);
    const kit::Surface* back = kit::BackBuffer();
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_HIDDEN && back != nullptr) {
      *w->out = w->copy(*back);
      ++*w->looks;
    }
    return 1;
  };
  const GameRun run = Run([](int n) { return n >= 2 ? unsigned{kRight} : unsigned{kNone}; }, 3,
                          [&](int n, const kit::Surface& frame) {
                            if (n == 3) {
                              last_presented = copy(frame);
                              SDL_AddEventWatch(on_event, &watch);
                            }
                          });
  SDL_DelEventWatch(on_event, &watch);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.frames.size(), 3u) << "no frame after the one on which Escape was first held";
  ASSERT_EQ(shut_down_looks, 1) << "the window was not taken down while the back buffer existed";
  EXPECT_TRUE(at_shut_down == last_presented) << "the back buffer changed after the last frame";
  EXPECT_EQ(run.frame(3).player, (Point{176, 120}));
}

TEST_F(GameLoop, ClosedWindowEndsTheLoopWithZero) {
  int frames = 0;
  kit::SetFrameObserver([&](const kit::Surface&) {
    if (++frames == 2) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  });
  EXPECT_EQ(GameMain(), 0);
  EXPECT_EQ(frames, 2);
}

TEST_F(GameLoop, ReturnsMinusOneWhenThePlatformCannotStart) {
  // Another copy holds the second-copy lock.
#ifdef _WIN32
  // A named mutex: the kit's own lock object stands for the other copy.
  kit::InstanceLock other;
  ASSERT_EQ(other.Acquire(kit::InstanceLockFolders(), kit::InstanceLockKey()), kit::InstanceLock::Result::kAcquired);
#else
  const std::string lock_path = kit::InstanceLockPath();
  ASSERT_FALSE(lock_path.empty());
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
#endif
  int frames = 0;
  kit::SetFrameObserver([&](const kit::Surface&) { ++frames; });
  EXPECT_EQ(GameMain(), -1);
  EXPECT_EQ(frames, 0);
#ifndef _WIN32
  ::close(fd);
#endif
}

}  // namespace
