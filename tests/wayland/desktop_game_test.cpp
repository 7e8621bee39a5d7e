// The game on the Wayland desktops players run, each started headless by the
// test (tests/wayland/desktops.h): sway, whose seat has no keyboard until
// the test adds one, and GNOME's mutter, whose title bar comes from
// libdecor's plugin. What each shows is read back from the compositor
// itself (grim; mutter's screencast) and compared, pixel for pixel, with
// the screens composed from the pictures.
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_screens.h"
#include "tests/support/test_support.h"
#include "tests/wayland/desktops.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kOutputWidth = 1024;
constexpr int kOutputHeight = 768;

// A folder the game runs in, with its pictures, the desktop's user's.
std::unique_ptr<TempDir> GameFolder() {
  auto dir = std::make_unique<TempDir>();
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    fs::copy_file(SourceDir() / "assets" / name, dir->path() / name);
  }
  GiveToDesktopUser(dir->path());
  return dir;
}

Pixels FirstScreen(const Assets& assets) {
  Pixels first(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) first[y * kFrameWidth + x] = assets.Expected(kStartScene, x, y);
  }
  return first;
}

std::unique_ptr<ChildProcess> StartGameIn(const WaylandDesktop& desktop, const TempDir& folder) {
  return std::make_unique<ChildProcess>(AsDesktopUser({GamePath().string()}),
                                        ChildProcess::Options{folder.path(), desktop.ClientEnvironment()});
}

// The game on one desktop; what differs between desktops (how the window
// is read, closed and given the focus) is in the subclasses below.
class GameOnDesktop : public ::testing::Test, public GameScreenWatch {
 protected:
  virtual std::unique_ptr<WaylandDesktop> MakeDesktop() = 0;

  void SetUp() override {
    ASSERT_TRUE(assets_.ok()) << "the committed pictures could not be read";
    desktop_ = MakeDesktop();
    ASSERT_TRUE(desktop_->ok()) << desktop_->Name() << " did not start:\n" << desktop_->Log();
    work_ = GameFolder();
  }

  fs::path GameLog() const { return work_->path() / "AppLog.txt"; }

  // Starts the game and waits for its first screen, every pixel of it,
  // wherever the compositor put the window.
  void StartGame() {
    game_ = StartGameIn(*desktop_, *work_);
    const Pixels first = FirstScreen(assets_);
    const bool shown = WaitUntil(
        [&] {
          origin_ = FindFrame(desktop_->Capture(), first);
          return origin_.has_value() || !game_->Running();
        },
        30s);
    ASSERT_TRUE(shown && origin_.has_value())
        << "no first screen of the game on " << desktop_->Name() << " (the game "
        << (game_->Running() ? "runs" : "ended") << "); its log:\n"
        << ReadFile(GameLog()) << "\n" << desktop_->Name() << "'s log:\n" << desktop_->Log() << KeptPicture("first");
    EXPECT_TRUE(LogContains(GameLog(), "driver wayland"));
  }

  Pixels Shot() override { return origin_ ? FrameAt(desktop_->Capture(), *origin_) : Pixels{}; }

  // A key held until the player's shadow stands where `arrived` wants.
  bool HeldStep(const char* key, const std::function<bool(Point)>& arrived) {
    desktop_->KeyDown(key);
    const bool there = WaitUntil(
        [&] {
          const std::optional<Point> ground = assets_.FindGround(Shot());
          return ground && arrived(*ground);
        },
        10s);
    desktop_->KeyUp(key);
    return there;
  }

  // Walks around and jumps, on the desktop's keyboard.
  void ExpectWalkAndJump() {
    const std::optional<Point> back =
        WalkAround([&](const char* key, const std::function<bool(Point)>& arrived) { return HeldStep(key, arrived); });
    ASSERT_TRUE(back.has_value());
    ExpectJumpAndLanding(desktop_->Keys(), *back);
  }

  // An end signal ends the game as its close button does: with 0 and its
  // whole log.
  void ExpectEndOnSigterm() {
    game_->Signal(SIGTERM);
    EXPECT_EQ(game_->Wait(10s), 0);
    ExpectCleanMemoryReport(GameLog());
  }

  // A second copy on the same desktop is refused: it says so on its
  // standard error, makes no log, and the first goes on.
  void ExpectSecondCopyRefused() {
    auto folder = GameFolder();
    ChildProcess::Options options{folder->path(), desktop_->ClientEnvironment()};
    options.error_file = folder->path() / "stderr.txt";
    ChildProcess second(AsDesktopUser({GamePath().string()}), options);
    EXPECT_EQ(second.Wait(20s), 255);
    EXPECT_NE(ReadFile(folder->path() / "stderr.txt").find("Another copy of ActionDemo is already running"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(folder->path() / "AppLog.txt")) << "a refused copy made a log";
    EXPECT_TRUE(game_->Running());
  }

  // Jumps, gives the focus to another client's new window in mid-jump,
  // waits longer than a whole jump and gives the focus back: the jump goes
  // on from where it was.
  void ExpectPauseWithoutTheFocus() {
    Tap(desktop_->Keys(), "c");
    std::optional<int> lift;
    ASSERT_TRUE(WaitUntil([&] { return (lift = assets_.FindLift(Shot(), kStartScene.ground)) && *lift > 0; }, 5s))
        << "no jump";
    ASSERT_TRUE(GiveAnotherWindowTheFocus()) << "the other client's window did not take the focus"
                                              << KeptPicture("other");
    std::this_thread::sleep_for(200ms);
    const Pixels paused = Shot();
    // Longer than a whole jump: had the game gone on, it would be down.
    std::this_thread::sleep_for(3s);
    ExpectStillWhileInactive(paused);
    GiveTheGameTheFocus();
    ASSERT_TRUE(WaitUntil([&] { return (lift = assets_.FindLift(Shot(), kStartScene.ground)).has_value(); }, 5s))
        << "the game's window did not come back";
    EXPECT_GT(*lift, 0) << "the jump went on while another client had the focus";
    EXPECT_TRUE(Shows(kStartScene, 10s)) << "did not land after the focus came back";
  }

  // Keeps the screen as it is now in the temporary folder, for a failure's
  // message to point to.
  std::string KeptPicture(const std::string& name) {
    const OutputPicture screen = desktop_->Capture();
    std::string ppm = "P6\n" + std::to_string(screen.width) + " " + std::to_string(screen.height) + "\n255\n";
    for (const std::uint32_t p : screen.pixels) {
      ppm += static_cast<char>(p >> 16);
      ppm += static_cast<char>(p >> 8);
      ppm += static_cast<char>(p);
    }
    const fs::path kept = fs::temp_directory_path() / (desktop_->Name() + "-" + name + ".ppm");
    WriteFile(kept, ppm);
    return "; the screen is kept in " + kept.string();
  }

  // Starts another client, whose window takes the focus.
  void StartOther() {
    other_ = std::make_unique<ChildProcess>(
        AsDesktopUser({"weston-flower"}),
        ChildProcess::Options{desktop_->runtime(), desktop_->ClientEnvironment(), /*quiet=*/true});
  }
  virtual bool GiveAnotherWindowTheFocus() = 0;
  virtual void ExpectStillWhileInactive(const Pixels& paused) = 0;
  virtual void GiveTheGameTheFocus() = 0;

  std::unique_ptr<WaylandDesktop> desktop_;
  std::unique_ptr<TempDir> work_;
  std::unique_ptr<ChildProcess> game_;
  std::unique_ptr<ChildProcess> other_;
  std::optional<Point> origin_;
};

// --- sway ---------------------------------------------------------------------

class GameOnSway : public GameOnDesktop {
 protected:
  std::unique_ptr<WaylandDesktop> MakeDesktop() override { return std::make_unique<SwayDesktop>(); }
  SwayDesktop& sway() { return static_cast<SwayDesktop&>(*desktop_); }

  bool GiveAnotherWindowTheFocus() override {
    StartOther();
    return WaitUntil(
        [&] {
          const auto other = sway().WindowOf(other_->pid());
          return other && other->focused;
        },
        10s);
  }
  // The game's window floats above the other, tiled one: all of it stays
  // in sight, and none of it moves.
  void ExpectStillWhileInactive(const Pixels& paused) override {
    EXPECT_TRUE(Shot() == paused) << "the game went on while another client had the focus";
    const auto game = sway().WindowOf(game_->pid());
    ASSERT_TRUE(game.has_value());
    EXPECT_FALSE(game->focused);
  }
  void GiveTheGameTheFocus() override {
    EXPECT_TRUE(sway().Command("[pid=" + std::to_string(game_->pid()) + "] focus"));
  }
};

// With no keyboard on the seat the game starts all the same (nothing else
// has the user's input), in a window of a fixed 640x480 that sway floats in
// the middle of the output; keys from a keyboard added later walk and jump;
// a close request ends it with 0 and its whole log.
TEST_F(GameOnSway, StartsWithoutAKeyboardFloatsCentredPlaysAndClosesWithZero) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  const auto window = sway().WindowOf(game_->pid());
  ASSERT_TRUE(window.has_value()) << "the game's window is not in sway's tree";
  EXPECT_EQ(window->width, kFrameWidth);
  EXPECT_EQ(window->height, kFrameHeight);
  EXPECT_TRUE(window->floating) << "sway tiled the window: it does not know the window's size is fixed";
  // The desktop finds the game's menu entry (ActionDemo.desktop: its name
  // and icon) by the window's app id.
  EXPECT_EQ(window->app_id, "ActionDemo");
  EXPECT_TRUE(fs::exists(SourceDir() / "packaging" / (window->app_id + ".desktop")));
  // Centred: sway centres the window with its border and title.
  EXPECT_NEAR(window->x + kFrameWidth / 2, kOutputWidth / 2, 4);
  EXPECT_NEAR(window->y + kFrameHeight / 2, kOutputHeight / 2, 20);
  EXPECT_EQ((Point{window->x, window->y}), *origin_) << "the tree and the picture disagree on where the window is";
  EXPECT_TRUE(LogContains(GameLog(), "no keyboard"));
  EXPECT_TRUE(LogContains(GameLog(), "Decorations: server-side"));

  ExpectWalkAndJump();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(sway().Command("[pid=" + std::to_string(game_->pid()) + "] kill"));
  EXPECT_EQ(game_->Wait(10s), 0);
  ExpectCleanMemoryReport(GameLog());
}

// The app id is the program's name, which names its menu entry, whatever
// its file is called (SDL would take the file's name).
TEST_F(GameOnSway, AppIdIsTheProgramsNameWhateverItsFileIsCalled) {
  const fs::path renamed = work_->path() / "renamed-game";
  fs::copy_file(GamePath(), renamed);
  GiveToDesktopUser(renamed);
  ChildProcess game(AsDesktopUser({renamed.string()}),
                    ChildProcess::Options{work_->path(), desktop_->ClientEnvironment()});
  std::optional<SwayDesktop::WindowState> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = sway().WindowOf(game.pid())).has_value(); }, 20s))
      << ReadFile(GameLog());
  EXPECT_EQ(window->app_id, "ActionDemo");
  EXPECT_TRUE(sway().Command("[pid=" + std::to_string(game.pid()) + "] kill"));
  EXPECT_EQ(game.Wait(10s), 0);
}

TEST_F(GameOnSway, PausesWhileAnotherClientHasTheFocusAndRefusesASecondCopy) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(sway().AddKeyboard());
  ExpectSecondCopyRefused();
  ExpectPauseWithoutTheFocus();
  ASSERT_FALSE(HasFatalFailure());
  ExpectEndOnSigterm();
}

// A keyboard that comes and goes: with it the window's focus counts, without
// it the window is active again.
TEST_F(GameOnSway, AKeyboardThatLeavesTheWindowPausesItUntilTheKeyboardGoes) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(sway().AddKeyboard());
  Tap(desktop_->Keys(), "c");
  ASSERT_TRUE(GiveAnotherWindowTheFocus());
  std::this_thread::sleep_for(200ms);
  const Pixels paused = Shot();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(Shot() == paused) << "the game went on while another client had the keyboard";
  // No keyboard on the seat any more: nothing has the user's input, and the
  // jump goes on to its landing.
  sway().RemoveKeyboard();
  EXPECT_TRUE(Shows(kStartScene, 10s)) << "still paused with no keyboard on the seat";
  ExpectEndOnSigterm();
}

// With no keyboard a window sway does not show (sent to the scratchpad in
// the middle of a jump) is still active and goes on with its jump, though
// sway sends it no frame callbacks: the kit keeps its own buffers, and the
// window shows the landing once it is shown again.
TEST_F(GameOnSway, AHiddenWindowWithNoKeyboardGoesOnAndShowsAgain) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(sway().AddKeyboard());
  Tap(desktop_->Keys(), "c");
  sway().RemoveKeyboard();
  const std::string game = "[pid=" + std::to_string(game_->pid()) + "] ";
  ASSERT_TRUE(sway().Command(game + "move scratchpad"));
  std::this_thread::sleep_for(2500ms);  // past the jump's landing
  ASSERT_TRUE(sway().Command(game + "scratchpad show"));
  EXPECT_TRUE(Shows(kStartScene, 10s)) << "the landing did not show" << KeptPicture("hidden");
  EXPECT_TRUE(LogContains(GameLog(), "no frame callback in time")) << "sway drew the hidden window";
  EXPECT_FALSE(LogContains(GameLog(), "Wayland buffers stopped")) << ReadFile(GameLog());
  ExpectEndOnSigterm();
}

// On an output of scale 2 the compositor doubles every pixel of the window;
// the desktop's size that counts is the logical one.
struct ScaledOutput {
  const char* name;
  const char* output;
  bool starts;
  const char* logged;
};

class GameOnScaledSway : public ::testing::TestWithParam<ScaledOutput> {};

TEST_P(GameOnScaledSway, StartsWhereTheLogicalSizeHoldsTheWindow) {
  const ScaledOutput& c = GetParam();
  SwayDesktop sway(c.output);
  ASSERT_TRUE(sway.ok()) << sway.Log();
  auto work = GameFolder();
  auto game = StartGameIn(sway, *work);
  const fs::path log = work->path() / "AppLog.txt";
  if (!c.starts) {
    EXPECT_EQ(game->Wait(20s), 255);
    EXPECT_TRUE(LogContains(log, c.logged));
    EXPECT_TRUE(LogContains(log, "smaller than 640x480"));
    return;
  }
  const Assets assets;
  const Pixels first = FirstScreen(assets);
  std::optional<Point> origin;
  ASSERT_TRUE(WaitUntil([&] { return (origin = FindFrame(sway.Capture(), first, 2)).has_value(); }, 30s))
      << "the first screen is not on the output with its pixels doubled; the log:\n" << ReadFile(log);
  EXPECT_TRUE(LogContains(log, c.logged));
  game->Signal(SIGTERM);
  EXPECT_EQ(game->Wait(10s), 0);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(log));
}

INSTANTIATE_TEST_SUITE_P(Outputs, GameOnScaledSway,
                         ::testing::Values(ScaledOutput{"Logical1024x768", "resolution 2048x1536 scale 2", true,
                                                        "Desktop 1024x768"},
                                           ScaledOutput{"Logical512x384", "resolution 1024x768 scale 2", false,
                                                        "Desktop 512x384"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- mutter -------------------------------------------------------------------

// The band libdecor's plugin draws above a window's content on mutter, read
// from the screen: its height, its colour (which tells an active window
// from an inactive one) and the columns of each mark on it (the title and
// the buttons), left to right.
struct TitleBar {
  int height = 0;
  std::uint32_t colour = 0;
  std::vector<std::pair<int, int>> marks;
};

TitleBar FindTitleBar(const OutputPicture& screen, Point content) {
  TitleBar bar;
  if (screen.pixels.empty() || content.y < 1) return bar;
  const int left = content.x, right = content.x + kFrameWidth - 1;
  // A little inside its ends, clear of rounded corners.
  bar.colour = screen.at(left + 4, content.y - 1);
  while (bar.height < content.y && bar.height < 80 &&
         Near(screen.at(left + 4, content.y - 1 - bar.height), bar.colour, 8) &&
         Near(screen.at(right - 4, content.y - 1 - bar.height), bar.colour, 8)) {
    ++bar.height;
  }
  // The same colour all the way up is the desktop's, not a bar.
  if (bar.height == 80 || bar.height == content.y) return TitleBar{};
  const int top = content.y - bar.height;
  int gap = 0;
  for (int x = left; x <= right; ++x) {
    bool marked = false;
    for (int y = top; y < content.y && !marked; ++y) marked = !Near(screen.at(x, y), bar.colour, 24);
    if (marked) {
      if (bar.marks.empty() || gap > 4) {
        bar.marks.push_back({x, x});
      } else {
        bar.marks.back().second = x;
      }
      gap = 0;
    } else {
      ++gap;
    }
  }
  return bar;
}

class GameOnMutter : public GameOnDesktop {
 protected:
  std::unique_ptr<WaylandDesktop> MakeDesktop() override { return std::make_unique<MutterDesktop>(); }
  MutterDesktop& mutter() { return static_cast<MutterDesktop&>(*desktop_); }

  TitleBar Bar() { return origin_ ? FindTitleBar(desktop_->Capture(), *origin_) : TitleBar{}; }

  // mutter shows a new window of another client behind the one with the
  // focus (it came without the user's doing): a click on it gives it the
  // focus, and the game's title bar takes the colour of an inactive window
  // (libdecor redraws it; the kit commits SDL's surface for it to show,
  // though the paused game sends no frame).
  bool GiveAnotherWindowTheFocus() override {
    active_bar_ = Bar().colour;
    const OutputPicture before = desktop_->Capture();
    StartOther();
    std::optional<Point> other;
    WaitUntil([&] { return (other = ChangeOutsideTheWindow(before, desktop_->Capture())).has_value(); }, 10s);
    if (!other) return false;
    mutter().Click(other->x, other->y);
    EXPECT_TRUE(WaitUntil([&] { return Bar().height >= 16 && Bar().colour != active_bar_; }, 5s))
        << "the title bar kept the colour of the active window" << KeptPicture("inactive-bar");
    return true;
  }
  // The middle of what changed on the screen outside the game's window
  // (its title bar included).
  std::optional<Point> ChangeOutsideTheWindow(const OutputPicture& before, const OutputPicture& now) {
    if (before.pixels.size() != now.pixels.size() || before.pixels.empty()) return std::nullopt;
    const int top = origin_->y - 40, bottom = origin_->y + kFrameHeight + 8;
    const int left = origin_->x - 8, right = origin_->x + kFrameWidth + 8;
    long sum_x = 0, sum_y = 0, count = 0;
    for (int y = 0; y < now.height; ++y) {
      for (int x = 0; x < now.width; ++x) {
        if (y >= top && y < bottom && x >= left && x < right) continue;
        if (now.at(x, y) == before.at(x, y)) continue;
        sum_x += x;
        sum_y += y;
        ++count;
      }
    }
    if (count < 400) return std::nullopt;
    return Point{static_cast<int>(sum_x / count), static_cast<int>(sum_y / count)};
  }
  // The other window opens clear of the game's, all of which stays in sight.
  void ExpectStillWhileInactive(const Pixels& paused) override {
    EXPECT_TRUE(Shot() == paused) << "the game went on while another client had the focus";
  }
  // A click on the left of the game's title bar, clear of the other window:
  // the bar takes its active colour again.
  void GiveTheGameTheFocus() override {
    const TitleBar bar = Bar();
    mutter().Click(origin_->x + 30, origin_->y - bar.height / 2);
    EXPECT_TRUE(WaitUntil([&] { return Bar().colour == active_bar_; }, 5s))
        << "the title bar did not take the active colour again" << KeptPicture("active-bar");
  }

  // The title bar above the game's content: a band at least 16 pixels
  // high with the title and, at its right end, the close button.
  TitleBar ExpectTitleBar() {
    const TitleBar bar = Bar();
    EXPECT_GE(bar.height, 16) << "no title bar above the window";
    EXPECT_GE(bar.marks.size(), 2u) << "no title and buttons on the title bar";
    if (!bar.marks.empty()) {
      EXPECT_GT(bar.marks.back().first, origin_->x + kFrameWidth - 48) << "no close button";
    }
    return bar;
  }

  // The title bar's colour while the game had the focus.
  std::uint32_t active_bar_ = 0;
};

// libdecor's plugin draws a title bar whose close button ends the game
// with 0 and its whole log; the window is 640x480 and stays so when asked
// to maximise; keys from mutter's remote desktop walk and jump.
TEST_F(GameOnMutter, DrawsATitleBarWhoseCloseButtonEndsTheGameWithZero) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  const TitleBar bar = ExpectTitleBar();
  ASSERT_FALSE(HasFailure()) << "the log:\n" << ReadFile(GameLog());
  EXPECT_TRUE(LogContains(GameLog(), "Decorations: drawn by libdecor's plugin libdecor-"));
  // mutter centres the window across the monitor.
  EXPECT_NEAR(origin_->x + kFrameWidth / 2, kOutputWidth / 2, 2);
  const OutputPicture before = desktop_->Capture();
  ASSERT_EQ(before.width, kOutputWidth);
  ASSERT_EQ(before.height, kOutputHeight);

  // mutter's keys for maximising: a window of a fixed size stays as it is.
  desktop_->KeyDown("Super_L");
  desktop_->KeyDown("Up");
  desktop_->KeyUp("Up");
  desktop_->KeyUp("Super_L");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(FindFrame(desktop_->Capture(), FirstScreen(assets_)), origin_) << "the window was maximised";

  ExpectWalkAndJump();
  ASSERT_FALSE(HasFatalFailure());
  const auto& close = bar.marks.back();
  mutter().Click((close.first + close.second) / 2, origin_->y - bar.height / 2);
  std::string marks;
  for (const auto& [from, to] : bar.marks) marks += " " + std::to_string(from) + "-" + std::to_string(to);
  EXPECT_EQ(game_->Wait(10s), 0) << "the close button did not end the game; the title bar, " << bar.height
                                 << " rows high, has marks at" << marks;
  ExpectCleanMemoryReport(GameLog());
}

TEST_F(GameOnMutter, PausesWhileAnotherClientHasTheFocusAndRefusesASecondCopy) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  ExpectSecondCopyRefused();
  ExpectPauseWithoutTheFocus();
  ASSERT_FALSE(HasFatalFailure());
  ExpectEndOnSigterm();
}

// Without a plugin libdecor draws nothing: the window is bare, and the log
// says why.
TEST_F(GameOnMutter, WithoutLibdecorsPluginTheLogSaysWhyTheWindowIsBare) {
  TempDir no_plugins;
  GiveToDesktopUser(no_plugins.path());
  game_ = std::make_unique<ChildProcess>(AsDesktopUser({"env", "LIBDECOR_PLUGIN_DIR=" + no_plugins.path().string(),
                                                        GamePath().string()}),
                                         ChildProcess::Options{work_->path(), desktop_->ClientEnvironment()});
  const Pixels first = FirstScreen(assets_);
  ASSERT_TRUE(WaitUntil([&] { return (origin_ = FindFrame(desktop_->Capture(), first)).has_value(); }, 30s))
      << ReadFile(GameLog());
  EXPECT_LT(Bar().height, 16) << "a title bar was drawn without libdecor's plugin";
  EXPECT_TRUE(LogContains(GameLog(), "Decorations: none: libdecor found no plugin"));
  ExpectEndOnSigterm();
}

}  // namespace
