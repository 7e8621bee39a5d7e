// The Windows build as a player gets it (out/windows/ from
// tools/build-windows.sh), run under Wine on a private Xvfb: Wine's own
// window system driver turns X events into window messages, so the game
// meets SDL's windows driver, the named-mutex lock, the wide-character log
// and the waitable-timer pacing, and this side reads the screen back and
// sends keys as the X11 end-to-end tests do.
//
// Run by test.sh's windows stage, which builds the folder and makes the
// Wine prefix first; ACTIONDEMO_WINDOWS_DIR names the folder (default
// out/windows/ in the source tree) and WINEPREFIX the prefix.
//
// What this cannot show: Windows' own graphics drivers, a real vertical
// blank (Wine has none to offer SDL, so pacing is the kit's timer) and DPI
// scaling. With no window manager, Wine does not give a new window the X
// focus itself: the fixture gives it, as the user's click would.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_screens.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path WindowsFolder() {
  const char* dir = std::getenv("ACTIONDEMO_WINDOWS_DIR");
  return dir != nullptr && dir[0] != '\0' ? fs::path(dir) : SourceDir() / "out" / "windows";
}

class GameUnderWine : public ::testing::Test, public GameScreenWatch {
 protected:
  void SetUp() override {
    ASSERT_TRUE(assets_.ok()) << "the committed pictures could not be read";
    ASSERT_TRUE(fs::exists(WindowsFolder() / "ActionDemo.exe")) << "no " << WindowsFolder() / "ActionDemo.exe"
                                                                << ": run tools/build-windows.sh";
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "the Wine prefix is not named";
    ASSERT_TRUE(server_.ok()) << "Xvfb did not start";
    for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
      fs::copy_file(WindowsFolder() / name, work_ / name);
    }
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_TRUE(x_->ok());
    game_ = Start(work_);
    // Wine starts slowly on a busy machine.
    ASSERT_TRUE(WaitUntil([&] { return x_->FindWindowTitled("ActionDemo").has_value(); }, 60s))
        << "no window titled ActionDemo";
    window_ = *x_->FindWindowTitled("ActionDemo");
    geometry_ = x_->GetGeometry(window_);
    ASSERT_EQ(geometry_.width, kFrameWidth);
    ASSERT_EQ(geometry_.height, kFrameHeight);
    GiveFocus(window_);
  }

  // Gives `window` the focus as a window manager does: the X focus, and
  // ICCCM's WM_TAKE_FOCUS message, which is what makes Wine activate the
  // window (with no window manager, the X focus alone does not).
  void GiveFocus(Window window) {
    x_->Focus(window);
    x_->SendProtocol(window, "WM_TAKE_FOCUS");
  }

  std::unique_ptr<ChildProcess> Start(const TempDir& dir) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{"wine", (WindowsFolder() / "ActionDemo.exe").string()},
                                          ChildProcess::Options{dir.path(),
                                                                {{"DISPLAY", server_.display()},
                                                                 {"WINEDEBUG", "-all"},
                                                                 {"SDL_VIDEODRIVER", std::nullopt},
                                                                 {"WAYLAND_DISPLAY", std::nullopt}}});
  }

  Pixels Shot() override { return x_->Capture(geometry_.x, geometry_.y, kFrameWidth, kFrameHeight); }

  void Tap(const char* key) { GameScreenWatch::Tap(*x_, key); }

  // Holds `key` until the player's shadow stands where `arrived` wants it
  // (however slowly a busy machine runs the frames), then lets it go.
  bool HoldUntil(const char* key, const std::function<bool(Point)>& arrived) {
    x_->KeyDown(key);
    const bool ok = WaitUntil(
        [&] {
          const std::optional<Point> ground = assets_.FindGround(Shot());
          return ground && arrived(*ground);
        },
        10s);
    x_->KeyUp(key);
    return ok;
  }

  XvfbServer server_;
  TempDir work_;
  std::unique_ptr<XConnection> x_;
  std::unique_ptr<ChildProcess> game_;
  Window window_ = 0;
  XConnection::Geometry geometry_{};
};

// Every line of the log ends in CR LF, and it ends with the memory report
// of a shut-down that holds nothing.
void ExpectWindowsLog(const fs::path& log_file) {
  const std::string log = ReadFile(log_file);
  ASSERT_FALSE(log.empty()) << "no AppLog.txt";
  EXPECT_EQ(log.back(), '\n');
  for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && log[at - 1] == '\r') << "a line without CR LF at byte " << at;
  }
  ExpectCleanMemoryReport(log_file);
  EXPECT_TRUE(LogContains(log_file, "driver windows")) << "not SDL's windows driver";
}

TEST_F(GameUnderWine, PlaysWithHeldKeysAndEndsOnEscape) {
  ASSERT_TRUE(Shows(kStartScene, 20s)) << "the first screen is not background, shadow and player";

  // Held arrow keys walk, one 8-pixel step a frame while held.
  Settled();
  const std::optional<Point> back =
      WalkAround([&](const char* key, const std::function<bool(Point)>& arrived) { return HoldUntil(key, arrived); });
  ASSERT_TRUE(back.has_value());
  const Point ground = *back;

  // C jumps: the picture rises above the unmoved shadow and lands again.
  ExpectJumpAndLanding(*x_, ground);

  // X throws: one whole frame with the square in flight, every pixel as
  // composed.
  Tap("x");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Pixels shot = Shot();
        const auto red = RedBounds(shot);
        return red && red->first.x > 0 && assets_.Matches(shot, Scene{ground, 0, Point{red->first.x, ground.y + 100}});
      },
      5s))
      << "no frame with the square in flight";

  x_->KeyDown("Escape");
  EXPECT_EQ(game_->Wait(20s), 0);
  x_->KeyUp("Escape");
  EXPECT_TRUE(WaitUntil([&] { return x_->CountWindowsTitled("ActionDemo", false) == 0; }, 5s));
  ExpectWindowsLog(work_ / "AppLog.txt");
}

TEST_F(GameUnderWine, FocusElsewherePausesItAndFocusBackResumesIt) {
  ASSERT_TRUE(Shows(kStartScene, 20s));
  // In mid-jump when the focus goes: a game that went on would come down.
  const Paused paused = PauseInMidJump(*x_, 100ms);
  const std::optional<Point> at = paused.ground;
  ASSERT_TRUE(at.has_value()) << "no shadow on the paused screen";
  ASSERT_TRUE(paused.lift.has_value()) << "the paused screen is not the player above its shadow";
  EXPECT_GT(*paused.lift, 0) << "it was in the air";

  // With the focus back it goes on from there: down on its row.
  GiveFocus(window_);
  ASSERT_TRUE(WaitUntil([&] { return Shot() != paused.shot; }, 5s)) << "the game did not resume";
  EXPECT_TRUE(Shows(Scene{*at}, 10s)) << "did not land where it was";

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(20s), 0);
  ExpectWindowsLog(work_ / "AppLog.txt");
}

TEST_F(GameUnderWine, SecondCopyExitsWithMinusOneAndShowsNoWindow) {
  ASSERT_TRUE(Shows(kStartScene, 20s));
  TempDir second_dir;
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    fs::copy_file(WindowsFolder() / name, second_dir / name);
  }
  auto second = Start(second_dir);
  int most_windows = 0;
  std::optional<int> code;
  WaitUntil(
      [&] {
        most_windows = std::max(most_windows, x_->CountWindowsTitled("ActionDemo", false));
        return (code = second->Wait(0ms)).has_value();
      },
      30s);
  EXPECT_EQ(code, 255) << "-1, as Wine reports it";
  EXPECT_EQ(most_windows, 1) << "the second copy showed a window";
  EXPECT_TRUE(LogContains(second_dir / "AppLog.txt", "Another copy of ActionDemo is already running"));
  EXPECT_TRUE(game_->Running());

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(20s), 0);
  ExpectWindowsLog(work_ / "AppLog.txt");
}

}  // namespace
