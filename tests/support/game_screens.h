// The game's screens as a test expects them, composed from the committed
// picture files (background, shadow copied opaque, player blended by its
// alpha, red square), and a watcher that waits on what the window shows.
// Comparisons check every pixel of the game's 640x480 picture, not a few
// samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x11_helpers.h"

namespace testing_support {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Picture LoadPng(const std::filesystem::path& path);
// The 24-bit bottom-up BMPs tools/make_assets writes.
Picture LoadBmp(const std::filesystem::path& path);

using Pixels = std::vector<std::uint32_t>;  // row by row, 0xRRGGBB; a frame is 640 x 480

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

// The first screen: the player standing at (160, 120).
inline const Scene kStartScene{{160, 120}};

std::uint32_t Pack(int r, int g, int b);
// Whether two pixels differ by at most `tolerance` in every component
// (blending may round differently by a step or two).
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 3);

struct Assets {
  Assets();
  bool ok() const;

  std::uint32_t Expected(const Scene& s, int x, int y) const;
  // Whether `shot` shows `scene` in every pixel.
  bool Matches(const Pixels& shot, const Scene& scene) const;
  // The ground point whose shadow `shot` shows, on the grid of 8-pixel
  // steps from the start.
  std::optional<Point> FindGround(const Pixels& shot) const;
  // How high the player standing at `ground` is lifted on `shot` (0..150).
  std::optional<int> FindLift(const Pixels& shot, Point ground) const;

  Picture background;
  Picture shadow;
  Picture player;
};

// Bounds of the pure red pixels: (left, top) and (right, bottom), inclusive.
std::optional<std::pair<Point, Point>> RedBounds(const Pixels& screen);

// Fails the test unless the game's log ends with a memory report of nothing
// left allocated.
void ExpectCleanMemoryReport(const std::filesystem::path& log_file);

// A frame recorded as raw 640x480 RGBA (empty when the file is not one).
Pixels LoadRgbaFrame(const std::filesystem::path& path);
// The frames of one recorded step (<step>_000.rgba, <step>_001.rgba, ...)
// in `dir`, in order; with `drop_repeats` a frame drawn twice in a row
// (the page redrawing the same back buffer) is counted once, so each one
// left is one pass of the game loop.
std::vector<Pixels> LoadRecordedFrames(const std::filesystem::path& dir, const std::string& step,
                                       bool drop_repeats = true);

// How a test presses keys where the game runs (XTest on an X server, a
// compositor's virtual keyboard, a remote-desktop session); names as X
// keysym names ("Left", "c", "Escape").
struct KeyInput {
  std::function<void(const char*)> down;
  std::function<void(const char*)> up;
};
KeyInput XTestKeys(XConnection& x);

// Waits on what the game's window shows; a fixture says how to take a shot.
class GameScreenWatch {
 public:
  virtual ~GameScreenWatch() = default;
  // The game's 640x480 picture as the screen shows it now (empty if unseen).
  virtual Pixels Shot() = 0;

  // Waits until the window shows `scene`.
  bool Shows(const Scene& scene, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until two shots a few frames apart are the same, and returns it.
  Pixels Settled();
  // Where the player stands on a settled screen (nothing in the air).
  std::optional<Point> FindStanding(const Pixels& shot);
  // Holds `key` until the screen changes, so the game has seen it for at
  // least one frame however busy the machine is. The screen must be still
  // first: a frame still moving from the previous key would otherwise count
  // as this key's change and release it before the game saw it.
  void Tap(const KeyInput& keys, const char* key);
  void Tap(XConnection& x, const char* key) { Tap(XTestKeys(x), key); }
  // Taps C with the player standing at `ground`: the picture must rise at
  // least 100 pixels above the unmoved shadow (the jump peaks at 150) and
  // land on its row again. Reports what failed as test failures.
  void ExpectJumpAndLanding(const KeyInput& keys, Point ground);
  void ExpectJumpAndLanding(XConnection& x, Point ground) { ExpectJumpAndLanding(XTestKeys(x), ground); }

  // Walks the player from where the game starts it (160, 120) right, down,
  // left and up, one `step` each: a tap, or the key held until `arrived`
  // holds for where its shadow stands. Checks that each step moved it that
  // way and returns where it stands at the end (nothing when a step failed,
  // which is reported).
  using Step = std::function<bool(const char* key, const std::function<bool(Point)>& arrived)>;
  std::optional<Point> WalkAround(const Step& step);

  // Jumps while walking left for `walking`, then gives the focus to a new
  // window of another client in mid-jump and checks that nothing on the
  // screen moves for longer than a whole jump (a game that went on unseen
  // would be down again). Returns the paused screen, where its shadow
  // stands and how high the picture is above it.
  struct Paused {
    Pixels shot;
    std::optional<Point> ground;
    std::optional<int> lift;
  };
  Paused PauseInMidJump(XConnection& x, std::chrono::milliseconds walking);

  const Assets assets_;
};

}  // namespace testing_support
