// The built game as the user runs it: a separate process on a private X
// server, the committed pictures in its working folder, real key events
// through XTest and what the screen shows read back with XGetImage.
//
// The expected screens are composed here from the same picture files
// (background, shadow copied opaque, player blended by its alpha, red
// square), so a comparison checks every pixel of the game's window, not a
// few samples.
#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

// After gtest: Xlib's macros (None, Bool) clash with names in its headers.
#include <X11/Xutil.h>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// --- the pictures and the screens they make ------------------------------------

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Picture LoadPng(const fs::path& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
  image.format = PNG_FORMAT_RGBA;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0) return Picture{};
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

// The 24-bit bottom-up BMPs tools/make_assets writes.
Picture LoadBmp(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
  };
  Picture picture;
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return picture;
  const std::uint32_t offset = u32(10);
  const int w = static_cast<int>(u32(18));
  const int h = static_cast<int>(u32(22));
  const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  if (w <= 0 || h <= 0 || bytes.size() < offset + row * static_cast<std::size_t>(h)) return picture;
  picture.width = w;
  picture.height = h;
  for (int y = 0; y < h; ++y) {
    const char* src = bytes.data() + offset + row * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(src[x * 3 + 2]),
                                               static_cast<std::uint8_t>(src[x * 3 + 1]),
                                               static_cast<std::uint8_t>(src[x * 3]), 255});
    }
  }
  return picture;
}

using Screen = std::vector<std::uint32_t>;  // 640 x 480, 0xRRGGBB

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};

// What the game draws: the player standing on row `ground.y` (its picture's
// top when standing) at column `ground.x`, its picture `lift` pixels higher,
// the shadow 200 rows below the ground row, and a square when one flies.
struct Scene {
  Scene(Point ground_at, int lifted = 0, std::optional<Point> square_at = std::nullopt)
      : ground(ground_at), lift(lifted), square(square_at) {}
  Point ground;
  int lift;
  std::optional<Point> square;
};

std::uint32_t Pack(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// Whether two pixels differ by at most `tolerance` in every component
// (blending may round differently by a step or two).
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

struct Assets {
  Picture background = LoadBmp(SourceDir() / "assets" / "haikei_white.bmp");
  Picture shadow = LoadBmp(SourceDir() / "assets" / "kage.bmp");
  Picture player = LoadPng(SourceDir() / "assets" / "jiki.png");

  bool ok() const {
    return background.width == 640 && background.height == 480 && shadow.width == 320 && shadow.height == 120 &&
           player.width == 320 && player.height == 240;
  }

  std::uint32_t Expected(const Scene& s, int x, int y) const {
    if (s.square && x >= s.square->x && x < s.square->x + 50 && y >= s.square->y && y < s.square->y + 50) {
      return 0xFF0000;
    }
    const int u = x - s.ground.x;
    const int shadow_v = y - (s.ground.y + 200);
    const std::uint8_t* under = u >= 0 && u < 320 && shadow_v >= 0 && shadow_v < 120 ? shadow.at(u, shadow_v)
                                                                                     : background.at(x, y);
    const int player_v = y - (s.ground.y - s.lift);
    if (u < 0 || u >= 320 || player_v < 0 || player_v >= 240) return Pack(under[0], under[1], under[2]);
    const std::uint8_t* p = player.at(u, player_v);
    const double a = p[3] / 255.0;
    auto mix = [&](int i) { return static_cast<int>(p[i] * a + under[i] * (1 - a) + 0.5); };
    return Pack(mix(0), mix(1), mix(2));
  }

  // Whether `shot` shows `scene` in every pixel.
  bool Matches(const Screen& shot, const Scene& scene) const {
    if (shot.size() != static_cast<std::size_t>(kWidth * kHeight)) return false;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!Near(shot[y * kWidth + x], Expected(scene, x, y))) return false;
      }
    }
    return true;
  }

  // The ground point whose shadow `shot` shows, on the grid of 8-pixel
  // steps from the start. Only the shadow's lower rows are compared, which
  // the player never covers, and only their darkened pixels: the rest is
  // the floor colour, found all over the background.
  std::optional<Point> FindGround(const Screen& shot) const {
    if (shot.size() != static_cast<std::size_t>(kWidth * kHeight)) return std::nullopt;
    const std::uint8_t* floor = shadow.at(0, 0);
    const std::uint32_t floor_colour = Pack(floor[0], floor[1], floor[2]);
    for (int gy = 120 - 8 * 20; gy <= 120 + 8 * 12; gy += 8) {
      for (int gx = 160 - 8 * 40; gx <= 160 + 8 * 40; gx += 8) {
        int dark_pixels = 0;
        bool same = true;
        for (int v = 40; v < 60 && same; ++v) {
          const int y = gy + 200 + v;
          if (y < 0 || y >= kHeight) continue;
          for (int u = 0; u < 320 && same; ++u) {
            const int x = gx + u;
            const std::uint8_t* p = shadow.at(u, v);
            const std::uint32_t colour = Pack(p[0], p[1], p[2]);
            if (x < 0 || x >= kWidth || Near(colour, floor_colour, 8)) continue;
            same = Near(shot[y * kWidth + x], colour);
            ++dark_pixels;
          }
        }
        if (same && dark_pixels >= 500) return Point{gx, gy};
      }
    }
    return std::nullopt;
  }

  // How high the player standing at `ground` is lifted on `shot` (0..150).
  std::optional<int> FindLift(const Screen& shot, Point ground) const {
    for (int lift = 0; lift <= 150; ++lift) {
      if (Matches(shot, Scene{ground, lift})) return lift;
    }
    return std::nullopt;
  }
};

// Bounds of the pure red pixels: (left, top) and (right, bottom), inclusive.
std::optional<std::pair<Point, Point>> RedBounds(const Screen& screen) {
  std::optional<std::pair<Point, Point>> bounds;
  for (int y = 0; y < kHeight && y * kWidth < static_cast<int>(screen.size()); ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (screen[y * kWidth + x] != 0xFF0000) continue;
      if (!bounds) bounds = {{x, y}, {x, y}};
      bounds->first.x = std::min(bounds->first.x, x);
      bounds->second.x = std::max(bounds->second.x, x);
      bounds->second.y = y;
    }
  }
  return bounds;
}

// --- the game on its own X server ---------------------------------------------

class GameOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(assets_.ok()) << "the committed pictures could not be read";
    ASSERT_TRUE(server_.ok()) << "Xvfb did not start";
    ::chmod(runtime_.path().c_str(), 0700);
    for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
      fs::copy_file(SourceDir() / "assets" / name, work_ / name);
    }
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_TRUE(x_->ok());
    game_ = Start(work_);
    ASSERT_TRUE(WaitUntil([&] { return x_->FindWindowTitled("ActionDemo").has_value(); }, 10s));
    window_ = *x_->FindWindowTitled("ActionDemo");
    geometry_ = x_->GetGeometry(window_);
    ASSERT_EQ(geometry_.width, kWidth);
    ASSERT_EQ(geometry_.height, kHeight);
    ASSERT_TRUE(WaitUntil([&] { return x_->FocusedWindow() == window_; }, 10s)) << "the game took no focus";
  }

  std::unique_ptr<ChildProcess> Start(const TempDir& dir) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{GamePath().string()},
                                          ChildProcess::Options{dir.path(),
                                                                {{"DISPLAY", server_.display()},
                                                                 {"XDG_RUNTIME_DIR", runtime_.path().string()},
                                                                 {"SDL_VIDEODRIVER", std::nullopt},
                                                                 {"WAYLAND_DISPLAY", std::nullopt}}});
  }

  Screen Shot() {
    Screen screen;
    XImage* image = XGetImage(x_->get(), DefaultRootWindow(x_->get()), geometry_.x, geometry_.y, kWidth, kHeight,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return screen;
    screen.resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) screen[y * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return screen;
  }

  // Waits until the window shows `scene`.
  bool Shows(const Scene& scene, std::chrono::milliseconds timeout = 5s) {
    return WaitUntil([&] { return assets_.Matches(Shot(), scene); }, timeout);
  }

  // Waits until two shots a few frames apart are the same, and returns it.
  Screen Settled() {
    Screen last = Shot();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(80ms);
      Screen now = Shot();
      if (now == last) return now;
      last = std::move(now);
    }
    return last;
  }

  // Where the player stands on a settled screen (nothing in the air).
  std::optional<Point> FindStanding(const Screen& shot) {
    const std::optional<Point> ground = assets_.FindGround(shot);
    if (!ground || !assets_.Matches(shot, Scene{*ground})) return std::nullopt;
    return ground;
  }

  // Holds `key` until the screen changes, so the game has seen it for at
  // least one frame however busy the machine is. The screen must be still
  // first: a frame still moving from the previous key would otherwise count
  // as this key's change and release it before the game saw it.
  void Tap(const char* key) {
    const Screen before = Settled();
    x_->KeyDown(key);
    EXPECT_TRUE(WaitUntil([&] { return Shot() != before; }, 5s)) << key << " changed nothing on the screen";
    x_->KeyUp(key);
  }

  void ExpectCleanLog(const TempDir& dir) {
    const auto lines = LogLines(dir / "AppLog.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "\tTotal size:0(0.000kb)  Alloc num:0");
  }

  const Assets assets_;
  XvfbServer server_;
  TempDir runtime_;
  TempDir work_;
  std::unique_ptr<XConnection> x_;
  std::unique_ptr<ChildProcess> game_;
  Window window_ = 0;
  XConnection::Geometry geometry_{};
};

TEST_F(GameOnX11, PlaysWithTheKeyboardAndEndsOnEscape) {
  // Centred on the 1024 x 768 screen; background, shadow at (160, 320),
  // player at (160, 120).
  EXPECT_EQ(geometry_.x, (1024 - kWidth) / 2);
  EXPECT_EQ(geometry_.y, (768 - kHeight) / 2);
  ASSERT_TRUE(Shows(Scene{{160, 120}})) << "the first screen is not background, shadow and player";

  // Arrow keys walk in steps of 8 pixels.
  Tap("Right");
  const std::optional<Point> right = FindStanding(Settled());
  ASSERT_TRUE(right.has_value());
  EXPECT_GT(right->x, 160);
  EXPECT_EQ(right->y, 120);
  Tap("Down");
  const std::optional<Point> down = FindStanding(Settled());
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->x, right->x);
  EXPECT_GT(down->y, 120);
  Tap("Left");
  Tap("Up");
  const std::optional<Point> back = FindStanding(Settled());
  ASSERT_TRUE(back.has_value());
  EXPECT_LT(back->x, down->x);
  EXPECT_LT(back->y, down->y);
  const Point ground = *back;

  // C: the picture rises above the unmoved shadow and lands on its row again.
  Tap("c");
  int highest = 0;
  WaitUntil(
      [&] {
        const std::optional<int> lift = assets_.FindLift(Shot(), ground);
        if (lift) highest = std::max(highest, *lift);
        return highest >= 100;
      },
      5s);
  EXPECT_GE(highest, 100) << "the jump lifts the picture up to 150 pixels";
  EXPECT_TRUE(Shows(Scene{ground}, 10s)) << "did not land on its row";

  // X: a red square leaves at the player's hand row and flies left.
  Tap("x");
  std::optional<std::pair<Point, Point>> first;
  ASSERT_TRUE(WaitUntil([&] { return (first = RedBounds(Shot())).has_value(); }, 5s)) << "no red square";
  std::optional<std::pair<Point, Point>> later;
  ASSERT_TRUE(WaitUntil([&] { return (later = RedBounds(Shot())) && later->second.x < first->second.x; }, 5s));
  for (const auto& seen : {*first, *later}) {
    EXPECT_EQ(seen.first.y, ground.y + 100);
    EXPECT_EQ(seen.second.y, ground.y + 149);
    EXPECT_LE(seen.second.x, ground.x + 64 + 49);
    EXPECT_EQ((ground.x + 64 + 49 - seen.second.x) % 6, 0) << "6 pixels a frame from player_x + 64";
  }
  // One whole frame with the square in flight: every pixel as composed.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Screen shot = Shot();
        const auto red = RedBounds(shot);
        return red && red->first.x > 0 && assets_.Matches(shot, Scene{ground, 0, Point{red->first.x, ground.y + 100}});
      },
      5s));

  x_->KeyDown("Escape");
  EXPECT_EQ(game_->Wait(10s), 0);
  x_->KeyUp("Escape");
  EXPECT_TRUE(WaitUntil([&] { return x_->CountWindowsTitled("ActionDemo", false) == 0; }, 5s));
  ExpectCleanLog(work_);
}

TEST_F(GameOnX11, FocusElsewhereFreezesItAndFocusBackResumesIt) {
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  // Walking left and in mid-jump when the focus goes.
  Tap("c");
  x_->KeyDown("Left");
  std::this_thread::sleep_for(300ms);
  const Window other = x_->MakeOtherWindow();
  x_->Focus(other);
  std::this_thread::sleep_for(200ms);
  const Screen frozen = Shot();
  // Longer than a whole jump: had the game gone on unseen, it would be down.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(Shot() == frozen) << "the game went on without the focus";
  x_->KeyUp("Left");

  const std::optional<Point> at = assets_.FindGround(frozen);
  ASSERT_TRUE(at.has_value()) << "no shadow on the frozen screen";
  EXPECT_LT(at->x, 160) << "it was walking";
  EXPECT_EQ(at->y, 120);
  const std::optional<int> lift = assets_.FindLift(frozen, *at);
  ASSERT_TRUE(lift.has_value()) << "the frozen screen is not the player above its shadow";
  EXPECT_GT(*lift, 0) << "it was in the air";

  x_->Focus(window_);
  // It picks up where it was: in the air still at its column, then down on
  // its row (no key is held any more).
  ASSERT_TRUE(WaitUntil([&] { return Shot() != frozen; }, 5s)) << "the game did not resume";
  const std::optional<int> next_lift = assets_.FindLift(Shot(), *at);
  EXPECT_TRUE(next_lift.has_value() && *next_lift > 0) << "not in mid-jump at its column after resuming";
  EXPECT_TRUE(Shows(Scene{*at}, 10s));

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(10s), 0);
}

TEST_F(GameOnX11, SecondCopyExitsWithMinusOneAndClosingTheWindowEndsWithZero) {
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  TempDir second_dir;
  auto second = Start(second_dir);
  EXPECT_EQ(second->Wait(10s), 255);
  EXPECT_TRUE(game_->Running());

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(10s), 0);
  ExpectCleanLog(work_);
}

// Another program destroys the game's window (XDestroyWindow), while the
// window has the focus (true) or while another one has it, when the game
// waits and makes no request on the window that could fail. The game ends
// as when closed: exit 0 and a whole log.
class WindowDestroyed : public GameOnX11, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowDestroyed, EndsTheGameCleanly) {
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  if (!GetParam()) {
    x_->Focus(x_->MakeOtherWindow());
    std::this_thread::sleep_for(300ms);
  }
  x_->Destroy(window_);
  EXPECT_EQ(game_->Wait(10s), 0);
  ExpectCleanLog(work_);
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "destroyed by another program"));
}

INSTANTIATE_TEST_SUITE_P(Focus, WindowDestroyed, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Focused" : "Inactive"); });

// --- input floods ----------------------------------------------------------------

// Escape (true) or the close button (false) under a flood of pointer motion
// over the window, 1000 moves a second as a gaming mouse sends, and of key
// presses of keys the game does not use. The game must answer within a
// frame or two however long the flood has run (a backlog of flooded events
// held the request back for tens of seconds); the bound here is long only so
// that a loaded machine does not fail the test. It is measured to the game
// starting to shut down (its log's "EndPlatform: start"), which leaves out
// the exit itself (slow under the sanitizers). ACTIONDEMO_FLOOD_SECONDS sets
// how long the flood runs before the request (default 3); both times are
// printed.
class GameUnderFlood : public GameOnX11, public ::testing::WithParamInterface<bool> {};

TEST_P(GameUnderFlood, EndsAtOnceWhateverArrivesBefore) {
  const bool by_escape = GetParam();
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  const char* seconds_text = std::getenv("ACTIONDEMO_FLOOD_SECONDS");
  const double flood_seconds = seconds_text != nullptr ? std::atof(seconds_text) : 3.0;
  {
    InputFlood flood({server_.display(), geometry_.x + 320, geometry_.y + 240, 1000, {"b", "n", "m"}, 300});
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(flood_seconds * 1000)));
    const auto asked = std::chrono::steady_clock::now();
    if (by_escape) {
      x_->KeyDown("Escape");
    } else {
      x_->SendDelete(window_);
    }
    auto since_asked = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    };
    WaitUntil([&] { return LogContains(work_ / "AppLog.txt", "EndPlatform: start"); }, 60s);
    const double reaction = since_asked();
    const std::optional<int> code = game_->Wait(60s);
    const double ended = since_asked();
    std::printf("[ flood    ] %s after %.1f s of flood (%ld moves, %ld key presses): shut-down began %.1f ms later, "
                "process gone %.1f ms later\n",
                by_escape ? "Escape" : "close", flood_seconds, flood.motions(), flood.key_presses(), reaction, ended);
    EXPECT_EQ(code, 0);
    EXPECT_LT(reaction, 1500.0) << "the request waited behind the flooded events";
  }
  if (by_escape) x_->KeyUp("Escape");
  ExpectCleanLog(work_);
}

INSTANTIATE_TEST_SUITE_P(Requests, GameUnderFlood, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Escape" : "Close"); });

}  // namespace
