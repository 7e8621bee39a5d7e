// gtest first: Xlib's macros (None, Bool), which the header brings in, clash
// with names in its headers.
#include <gtest/gtest.h>

#include "tests/support/game_screens.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Uses libpng's simplified interface, whose order matters: the version is set before the header is
// read, and the format before PNG_IMAGE_SIZE, which depends on it. A file that cannot be read
// gives an empty picture.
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

Picture LoadBmp(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  // Reads a little-endian number. Each char passes through uint8_t first, since a signed char of
  // 0xFF would otherwise spread ones over the higher bytes.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
  };
  Picture picture;
  // 54 bytes are the file header (14) and the info header (40), so once the size check has passed,
  // the fixed offsets read here and below lie inside the data. Only 24 bits per pixel are taken.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return picture;
  const std::uint32_t offset = u32(10);
  const int w = static_cast<int>(u32(18));
  const int h = static_cast<int>(u32(22));
  // Rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12, while
  // 640 needs 1920 and takes no padding.
  const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  // A negative height, which marks a BMP stored top row first, is refused here, so the loop may
  // count on rows stored from the bottom up.
  if (w <= 0 || h <= 0 || bytes.size() < offset + row * static_cast<std::size_t>(h)) return picture;
  picture.width = w;
  picture.height = h;
  for (int y = 0; y < h; ++y) {
    // The picture's top row is the last one stored: y = 0 reads stored row h - 1. The pixels are
    // stored blue, green, red and are turned round below, with full alpha added.
    const char* src = bytes.data() + offset + row * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(src[x * 3 + 2]),
                                               static_cast<std::uint8_t>(src[x * 3 + 1]),
                                               static_cast<std::uint8_t>(src[x * 3]), 255});
    }
  }
  return picture;
}

std::uint32_t Pack(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// Each channel is held to the tolerance by itself. With 8, 0x102030 and 0x122E30 differ: red is
// off by 2, but green by 14.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

Assets::Assets()
    : background(LoadBmp(SourceDir() / "assets" / "haikei_white.bmp")),
      shadow(LoadBmp(SourceDir() / "assets" / "kage.bmp")),
      player(LoadPng(SourceDir() / "assets" / "jiki.png")) {}

// Expected uses these sizes as fixed bounds when it reads the pictures, so call it only when this
// holds.
bool Assets::ok() const {
  return background.width == 640 && background.height == 480 && shadow.width == 320 && shadow.height == 120 &&
         player.width == 320 && player.height == 240;
}

// Computes one pixel from the top layer down: the opaque red square, then the player blended over
// the shadow or the background. ground is the top left corner of the player's picture when it
// stands; the shadow begins 200 rows below that and stays there while lift raises only the player.
std::uint32_t Assets::Expected(const Scene& s, int x, int y) const {
  if (s.square && x >= s.square->x && x < s.square->x + 50 && y >= s.square->y && y < s.square->y + 50) {
    return 0xFF0000;
  }
  const int u = x - s.ground.x;
  const int shadow_v = y - (s.ground.y + 200);
  const std::uint8_t* under =
      u >= 0 && u < 320 && shadow_v >= 0 && shadow_v < 120 ? shadow.at(u, shadow_v) : background.at(x, y);
  const int player_v = y - (s.ground.y - s.lift);
  if (u < 0 || u >= 320 || player_v < 0 || player_v >= 240) return Pack(under[0], under[1], under[2]);
  const std::uint8_t* p = player.at(u, player_v);
  // Ordinary alpha blending, rounded to the nearest value: 200 with alpha 128 over 100 gives 150.
  const double a = p[3] / 255.0;
  auto mix = [&](int i) { return static_cast<int>(p[i] * a + under[i] * (1 - a) + 0.5); };
  return Pack(mix(0), mix(1), mix(2));
}

bool Assets::Matches(const Pixels& shot, const Scene& scene) const {
  if (shot.size() != static_cast<std::size_t>(kFrameWidth * kFrameHeight)) return false;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (!Near(shot[y * kFrameWidth + x], Expected(scene, x, y))) return false;
    }
  }
  return true;
}

// Only the shadow's lower rows are compared, which the player never covers,
// and only their darkened pixels: the rest is the floor colour, found all
// over the background.
std::optional<Point> Assets::FindGround(const Pixels& shot) const {
  if (shot.size() != static_cast<std::size_t>(kFrameWidth * kFrameHeight)) return std::nullopt;
  const std::uint8_t* floor = shadow.at(0, 0);
  const std::uint32_t floor_colour = Pack(floor[0], floor[1], floor[2]);
  // The search covers positions in steps of 8 pixels around (160, 120): x from -160 to 480 and y
  // from -40 to 216. A player standing off this grid is not found.
  for (int gy = 120 - 8 * 20; gy <= 120 + 8 * 12; gy += 8) {
    for (int gx = 160 - 8 * 40; gx <= 160 + 8 * 40; gx += 8) {
      int dark_pixels = 0;
      bool same = true;
      // The player's 240 rows end where shadow row 40 begins (200 + 40), and a jump only moves the
      // player up. The position can therefore be found in mid-jump too.
      for (int v = 40; v < 60 && same; ++v) {
        const int y = gy + 200 + v;
        if (y < 0 || y >= kFrameHeight) continue;
        for (int u = 0; u < 320 && same; ++u) {
          const int x = gx + u;
          const std::uint8_t* p = shadow.at(u, v);
          const std::uint32_t colour = Pack(p[0], p[1], p[2]);
          if (x < 0 || x >= kFrameWidth || Near(colour, floor_colour, 8)) continue;
          same = Near(shot[y * kFrameWidth + x], colour);
          ++dark_pixels;
        }
      }
      // A shadow mostly outside the frame leaves few pixels to compare, and with none at all same
      // would still be true. The minimum keeps such positions from counting as found.
      if (same && dark_pixels >= 500) return Point{gx, gy};
    }
  }
  return std::nullopt;
}

// Compares the whole frame for each height, so ground must already be right, and anything else
// drawn in the frame gives no result.
std::optional<int> Assets::FindLift(const Pixels& shot, Point ground) const {
  for (int lift = 0; lift <= 150; ++lift) {
    if (Matches(shot, Scene{ground, lift})) return lift;
  }
  return std::nullopt;
}

// Both corners are inclusive: a red square of 50 pixels at (100, 200) gives (100, 200) and (149,
// 249). Rows are scanned downwards, so the first hit fixes the top and the latest one the bottom.
// Only exact red counts.
std::optional<std::pair<Point, Point>> RedBounds(const Pixels& screen) {
  std::optional<std::pair<Point, Point>> bounds;
  for (int y = 0; y < kFrameHeight && y * kFrameWidth < static_cast<int>(screen.size()); ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (screen[y * kFrameWidth + x] != 0xFF0000) continue;
      if (!bounds) bounds = {{x, y}, {x, y}};
      bounds->first.x = std::min(bounds->first.x, x);
      bounds->second.x = std::max(bounds->second.x, x);
      bounds->second.y = y;
    }
  }
  return bounds;
}

void ExpectCleanMemoryReport(const fs::path& log_file) { EXPECT_TRUE(LogEndsWithEmptyMemoryReport(log_file)); }

Pixels LoadRgbaFrame(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  Pixels frame;
  // A frame must have exactly 640 x 480 x 4 = 1,228,800 bytes; any other size, as from a missing
  // or half-written file, gives an empty frame.
  if (bytes.size() != static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4) return frame;
  frame.reserve(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    frame.push_back(Pack(static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                         static_cast<std::uint8_t>(bytes[i + 2])));
  }
  return frame;
}

std::vector<Pixels> LoadRecordedFrames(const fs::path& dir, const std::string& step, bool drop_repeats) {
  std::vector<Pixels> frames;
  for (int i = 0;; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d.rgba", step.c_str(), i);
    const fs::path path = dir / name;
    // The numbering starts at 000 and the first gap ends the list, so files after a missing number
    // are not read.
    if (!fs::exists(path)) break;
    Pixels frame = LoadRgbaFrame(path);
    EXPECT_FALSE(frame.empty()) << path << " is not a 640x480 RGBA frame";
    // Only neighbours are compared: A A B A becomes A B A, so a return to an earlier picture is
    // kept.
    if (drop_repeats && !frames.empty() && frames.back() == frame) continue;
    frames.push_back(std::move(frame));
  }
  return frames;
}

bool GameScreenWatch::Shows(const Scene& scene, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return assets_.Matches(Shot(), scene); }, timeout);
}

// Settled means two equal shots at least 80 ms apart. After 100 tries, some eight seconds, the
// last shot is returned even if the screen still moves, so callers must check what they get.
Pixels GameScreenWatch::Settled() {
  Pixels last = Shot();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(80ms);
    Pixels now = Shot();
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

std::optional<Point> GameScreenWatch::FindStanding(const Pixels& shot) {
  const std::optional<Point> ground = assets_.FindGround(shot);
  // FindGround looks at the shadow alone and would accept a jumping player; comparing the whole
  // frame rules that out.
  if (!ground || !assets_.Matches(shot, Scene{*ground})) return std::nullopt;
  return ground;
}

// The functions hold a reference to the connection, which must outlive the returned KeyInput.
KeyInput XTestKeys(XConnection& x) {
  return KeyInput{[&x](const char* key) { x.KeyDown(key); }, [&x](const char* key) { x.KeyUp(key); }};
}

// The key stays down until the screen changes, so a slow game cannot miss the press. Waiting for a
// still screen first makes sure the change comes from this key. It is released after a timeout as
// well.
void GameScreenWatch::Tap(const KeyInput& keys, const char* key) {
  const Pixels before = Settled();
  keys.down(key);
  EXPECT_TRUE(WaitUntil([&] { return Shot() != before; }, 5s)) << key << " changed nothing on the screen";
  keys.up(key);
}

void GameScreenWatch::ExpectJumpAndLanding(const KeyInput& keys, Point ground) {
  Tap(keys, "c");
  int highest = 0;
  // Shots catch only some heights of the jump, so reaching 100 is enough and the peak of 150 need
  // not be seen. Shots that fit no height are passed over.
  WaitUntil(
      [&] {
        const std::optional<int> lift = assets_.FindLift(Shot(), ground);
        if (lift) highest = std::max(highest, *lift);
        return highest >= 100;
      },
      5s);
  EXPECT_GE(highest, 100) << "the jump lifts the picture up to 150 pixels";
  EXPECT_TRUE(Shows(Scene{ground}, 10s)) << "did not land on its row";
}

// Expects the player to stand at (160, 120). step must walk with the named key until its condition
// holds for the position, and return false if that never happens. Positions are measured again
// after each leg, because the walk may go on a little past the condition.
std::optional<Point> GameScreenWatch::WalkAround(const Step& step) {
  if (!step("Right", [](Point p) { return p.x >= 160 + 3 * 8; })) {
    ADD_FAILURE() << "Right did not walk right";
    return std::nullopt;
  }
  const std::optional<Point> right = FindStanding(Settled());
  if (!right) {
    ADD_FAILURE() << "not standing after Right";
    return std::nullopt;
  }
  EXPECT_GT(right->x, 160);
  EXPECT_EQ(right->y, 120);
  if (!step("Down", [](Point p) { return p.y >= 120 + 3 * 8; })) {
    ADD_FAILURE() << "Down did not walk down";
    return std::nullopt;
  }
  const std::optional<Point> down = FindStanding(Settled());
  if (!down) {
    ADD_FAILURE() << "not standing after Down";
    return std::nullopt;
  }
  EXPECT_EQ(down->x, right->x);
  EXPECT_GT(down->y, 120);
  // Up is tried only after Left has worked. Both are measured against the position found after
  // Down, not against the start, so the player need not return to (160, 120).
  if (!step("Left", [&](Point p) { return p.x < down->x; }) || !step("Up", [&](Point p) { return p.y < down->y; })) {
    ADD_FAILURE() << "Left or Up did not walk back";
    return std::nullopt;
  }
  const std::optional<Point> back = FindStanding(Settled());
  if (!back) {
    ADD_FAILURE() << "not standing after Left and Up";
    return std::nullopt;
  }
  EXPECT_LT(back->x, down->x);
  EXPECT_LT(back->y, down->y);
  return back;
}

GameScreenWatch::Paused GameScreenWatch::PauseInMidJump(XConnection& x, std::chrono::milliseconds walking) {
  Tap(x, "c");
  x.KeyDown("Left");
  std::this_thread::sleep_for(walking);
  // The focus goes away while Left is still held and the jump is under way, so a game that kept
  // running would change the picture in either direction. The 200 ms let it notice the loss before
  // the reference shot; Left is released only after the comparison.
  x.Focus(x.MakeOtherWindow());
  std::this_thread::sleep_for(200ms);
  Paused paused{Shot(), std::nullopt, std::nullopt};
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(Shot() == paused.shot) << "the game went on without the focus";
  x.KeyUp("Left");
  paused.ground = assets_.FindGround(paused.shot);
  // The height can be searched only from a known ground position; without one both stay empty for
  // the caller to check.
  if (paused.ground) paused.lift = assets_.FindLift(paused.shot, *paused.ground);
  return paused;
}

}  // namespace testing_support
