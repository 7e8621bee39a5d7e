// The built game as the user runs it: a separate process on a private X
// server, the committed pictures in its working folder, real key events
// through XTest and what the screen shows read back with XGetImage.
//
// The expected screens are composed from the same picture files
// (tests/support/game_screens.h), so a comparison checks every pixel of the
// game's window, not a few samples.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

constexpr int kWidth = kFrameWidth;
constexpr int kHeight = kFrameHeight;

// --- the game on its own X server ---------------------------------------------

class GameOnX11 : public ::testing::Test, public GameScreenWatch {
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

  Pixels Shot() override { return x_->Capture(geometry_.x, geometry_.y, kWidth, kHeight); }

  void Tap(const char* key) { GameScreenWatch::Tap(*x_, key); }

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
  const std::optional<Point> back = WalkAround([&](const char* key, const std::function<bool(Point)>&) {
    Tap(key);
    return true;
  });
  ASSERT_TRUE(back.has_value());
  const Point ground = *back;

  // C: the picture rises above the unmoved shadow and lands on its row again.
  ExpectJumpAndLanding(*x_, ground);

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
        const Pixels shot = Shot();
        const auto red = RedBounds(shot);
        return red && red->first.x > 0 && assets_.Matches(shot, Scene{ground, 0, Point{red->first.x, ground.y + 100}});
      },
      5s));

  x_->KeyDown("Escape");
  EXPECT_EQ(game_->Wait(10s), 0);
  x_->KeyUp("Escape");
  EXPECT_TRUE(WaitUntil([&] { return x_->CountWindowsTitled("ActionDemo", false) == 0; }, 5s));
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
}

TEST_F(GameOnX11, FocusElsewhereFreezesItAndFocusBackResumesIt) {
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  // Walking left and in mid-jump when the focus goes.
  const Paused paused = PauseInMidJump(*x_, 300ms);
  const Pixels& frozen = paused.shot;
  const std::optional<Point> at = paused.ground;
  ASSERT_TRUE(at.has_value()) << "no shadow on the frozen screen";
  EXPECT_LT(at->x, 160) << "it was walking";
  EXPECT_EQ(at->y, 120);
  ASSERT_TRUE(paused.lift.has_value()) << "the frozen screen is not the player above its shadow";
  EXPECT_GT(*paused.lift, 0) << "it was in the air";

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

// The desktop knows the game's window: its class (WM_CLASS, both parts) is
// the name of the game's menu entry, which names it as StartupWMClass, and
// the window carries the program's icon (_NET_WM_ICON: width, height, then
// ARGB pixels) as drawn in assets/icon/.
TEST_F(GameOnX11, WindowCarriesTheProgramsClassAndIcon) {
  const auto [instance, window_class] = x_->GetClassHint(window_);
  EXPECT_EQ(instance, "ActionDemo");
  EXPECT_EQ(window_class, "ActionDemo");
  const fs::path entry = SourceDir() / "packaging" / (window_class + ".desktop");
  ASSERT_TRUE(fs::exists(entry)) << "no menu entry named after the window's class";
  EXPECT_NE(ReadFile(entry).find("\nStartupWMClass=" + window_class + "\n"), std::string::npos);

  const Picture drawn = LoadPng(SourceDir() / "assets" / "icon" / "ActionDemo-48.png");
  ASSERT_EQ(drawn.width, 48);
  const std::vector<unsigned long> icon = x_->GetCardinals(window_, "_NET_WM_ICON");
  ASSERT_EQ(icon.size(), 2u + 48 * 48) << "no 48x48 icon on the window";
  EXPECT_EQ(icon[0], 48u);
  EXPECT_EQ(icon[1], 48u);
  int differing = 0;
  for (int i = 0; i < 48 * 48; ++i) {
    const std::uint8_t* p = &drawn.rgba[static_cast<std::size_t>(i) * 4];
    const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 | static_cast<unsigned long>(p[0]) << 16 |
                               static_cast<unsigned long>(p[1]) << 8 | p[2];
    if ((icon[2 + i] & 0xFFFFFFFFul) != argb) ++differing;
  }
  EXPECT_EQ(differing, 0) << "pixels of the window's icon differ from the drawn icon";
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
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
}

// RandR mode changes on the game's X server, which SDL does not report: a
// change to another usable size is logged with its refresh rate, which
// paces frames from then on (60 Hz when the mode has none), the window is
// put in the middle of the new screen, and the game goes on; a change to a
// mode under 640x480 closes the window and ends the game with 0, as on
// Wayland.
TEST_F(GameOnX11, ScreenModeChangesAreFollowed) {
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  const fs::path log = work_ / "AppLog.txt";
  // The server's 24-bit screen has 4-byte pixels, which is no 24-bit desktop.
  EXPECT_TRUE(LogContains(log, "Desktop 1024x768, 32 bits per pixel (24-bit colour), driver x11")) << ReadFile(log);
  struct Change {
    int width, height, refresh_hz;
    const char* logged;  // the screen's change, then the refresh rate taken
    const char* display;
  };
  const Change changes[] = {
      {900, 700, 75, "The screen changed to 900x700, 75 Hz", "Display 0: 75 Hz"},
      {800, 600, 0, "The screen changed to 800x600, no refresh rate reported",
       "Display 0: no refresh rate reported; 60 Hz assumed"},
  };
  // Whether the log has a line holding `first` and, after it, one holding `then`.
  auto logged_in_order = [&](const char* first, const char* then) {
    const auto lines = LogLines(log);
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(first) != l.npos; });
    return at != lines.end() &&
           std::any_of(at + 1, lines.end(), [&](const std::string& l) { return l.find(then) != l.npos; });
  };
  XConnection changer(server_.display());
  for (const Change& c : changes) {
    SCOPED_TRACE(c.logged);
    ASSERT_TRUE(changer.SetScreenMode(c.width, c.height, c.refresh_hz));
    EXPECT_TRUE(WaitUntil([&] { return logged_in_order(c.logged, "Display changed: rebuilding drawing surfaces"); }, 10s))
        << ReadFile(log);
    EXPECT_TRUE(logged_in_order(c.logged, c.display)) << ReadFile(log);
    const int x = (c.width - kWidth) / 2, y = (c.height - kHeight) / 2;
    EXPECT_TRUE(WaitUntil(
        [&] {
          geometry_ = x_->GetGeometry(window_);
          return geometry_.x == x && geometry_.y == y;
        },
        5s))
        << "the window is at (" << geometry_.x << ", " << geometry_.y << "), not in the middle (" << x << ", " << y
        << ")";
    EXPECT_TRUE(Shows(Scene{{160, 120}}, 10s)) << "the game is not drawn where the window now is";
    EXPECT_TRUE(game_->Running()) << ReadFile(log);
  }
  EXPECT_FALSE(LogContains(log, " 0 Hz"));

  ASSERT_TRUE(changer.SetScreenMode(600, 400, 60));
  EXPECT_EQ(game_->Wait(10s), 0);
  EXPECT_TRUE(LogContains(log, "Display mode 600x400 (4 bytes per pixel) cannot be used; closing the window"))
      << ReadFile(log);
  ExpectCleanMemoryReport(log);
}

// What a player has: a real Xorg and a window manager (openbox, which puts
// a title bar on the window, and its frame where the window asked to be).
// The window's client area starts in the middle of the screen, not its
// frame; a move the player makes stays. Then the screen's mode changes
// from 1024x768 to 800x600, as a player's display settings do; the game
// goes on, and its window, past the small screen's right and bottom edges,
// is put in the middle of the new screen, where the window manager keeps it.
TEST(GameOnXorg, UnderAWindowManagerTheWindowIsInTheMiddleAtStartAndAfterAModeChange) {
  XorgWithWindowManager desktop;
  ASSERT_TRUE(desktop.ok()) << desktop.why();
  TempDir runtime, work;
  ::chmod(runtime.path().c_str(), 0700);
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    fs::copy_file(SourceDir() / "assets" / name, work.path() / name);
  }
  ChildProcess game({GamePath().string()}, ChildProcess::Options{work.path(),
                                                                 {{"DISPLAY", desktop.display()},
                                                                  {"XDG_RUNTIME_DIR", runtime.path().string()},
                                                                  {"SDL_VIDEODRIVER", std::nullopt},
                                                                  {"WAYLAND_DISPLAY", std::nullopt}}});
  XConnection x(desktop.display());
  ASSERT_TRUE(x.ok());
  std::optional<Window> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = x.FindWindowTitled("ActionDemo", false)).has_value(); }, 20s));
  // Managed: openbox has put the window in a frame of its own.
  EXPECT_TRUE(WaitUntil(
      [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x.get(), *window, &root, &parent, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        return parent != root;
      },
      10s))
      << "the window manager did not take the window";
  XConnection::Geometry g{};
  auto at = [&](int want_x, int want_y) {
    return WaitUntil(
        [&] {
          g = x.GetGeometry(*window);
          return g.x == want_x && g.y == want_y;
        },
        10s);
  };
  EXPECT_TRUE(at((1024 - kWidth) / 2, (768 - kHeight) / 2))
      << "the window is at (" << g.x << ", " << g.y << ") at start, not in the middle of the screen";
  // The player moves it (still past the small screen's right and bottom
  // edges): it stays there, while the game's first seconds go by.
  x.MoveAsPlayer(*window, 300, 200);
  ASSERT_TRUE(at(300, 200)) << "the window manager did not move the window: at (" << g.x << ", " << g.y << ")";
  std::this_thread::sleep_for(3500ms);
  g = x.GetGeometry(*window);
  EXPECT_TRUE(g.x == 300 && g.y == 200) << "the window the player moved was moved again, to (" << g.x << ", "
                                        << g.y << ")";
  ASSERT_GT(g.x + kWidth, 800) << "at (" << g.x << ", " << g.y << ") at start";
  ASSERT_GT(g.y + kHeight, 600) << "at (" << g.x << ", " << g.y << ") at start";
  ASSERT_TRUE(x.SwitchToMode(800, 600));
  const fs::path log = work.path() / "AppLog.txt";
  EXPECT_TRUE(WaitUntil([&] { return LogContains(log, "The screen changed to 800x600"); }, 10s)) << ReadFile(log);
  EXPECT_TRUE(at((800 - kWidth) / 2, (600 - kHeight) / 2))
      << "the window is at (" << g.x << ", " << g.y << ") on the 800x600 screen, not in its middle";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(game.Running()) << ReadFile(log);
  x.SendDelete(*window);
  EXPECT_EQ(game.Wait(10s), 0) << ReadFile(log);
  ExpectCleanMemoryReport(log);
}

// Another program destroys the game's window: directly (XDestroyWindow),
// while the window has the focus or while another one has it, when the game
// waits and makes no request on the window that could fail; or through a
// window of its own that it made the game's window's parent, by ending
// (the server destroys an ended client's windows, and the game's with its
// parent: it sends that window no unmap, only its destruction). The game
// ends as when closed: exit 0 and a whole log.
struct DestroyCase {
  const char* name;
  bool focused;
  bool through_parent;
  friend void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.name; }
};

class WindowDestroyed : public GameOnX11, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(WindowDestroyed, EndsTheGameCleanly) {
  const DestroyCase& c = GetParam();
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  const Window other = x_->MakeOtherWindow();
  if (!c.focused) {
    x_->Focus(other);
    std::this_thread::sleep_for(300ms);
  }
  if (c.through_parent) {
    auto host = std::make_unique<XConnection>(server_.display());
    ASSERT_TRUE(host->ok());
    host->Reparent(window_, host->MakeOtherWindow());
    std::this_thread::sleep_for(1s);
    host.reset();
  } else {
    x_->Destroy(window_);
  }
  EXPECT_EQ(game_->Wait(10s), 0);
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "destroyed by another program"));
}

INSTANTIATE_TEST_SUITE_P(How, WindowDestroyed,
                         ::testing::Values(DestroyCase{"Focused", true, false}, DestroyCase{"Inactive", false, false},
                                           DestroyCase{"ThroughItsParentFocused", true, true},
                                           DestroyCase{"ThroughItsParentInactive", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- input floods ----------------------------------------------------------------

// Escape or the close button under a flood: of pointer motion over the
// window, 1000 moves a second as a gaming mouse sends, and of key presses
// of keys the game does not use; or of focus changes, the focus moved away
// and back 1,600 times a second by another client. The game must answer
// within a frame or two however long the flood has run (a backlog of
// flooded events held the request back for seconds to tens of seconds);
// the bound here is long only so that a loaded machine does not fail the
// test. It is measured to the game starting to shut down (its log's
// "EndPlatform: start"), which leaves out the exit itself (slow under the
// sanitizers). ACTIONDEMO_FLOOD_SECONDS sets how long the flood runs before
// the request (default 3); both times are printed.
struct FloodCase {
  const char* name;
  bool by_escape;  // else the close button
  bool focus;      // a flood of focus changes, else of pointer and keys
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class GameUnderFlood : public GameOnX11, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(GameUnderFlood, EndsAtOnceWhateverArrivesBefore) {
  const FloodCase& c = GetParam();
  ASSERT_TRUE(Shows(Scene{{160, 120}}));
  const char* seconds_text = std::getenv("ACTIONDEMO_FLOOD_SECONDS");
  const double flood_seconds = seconds_text != nullptr ? std::atof(seconds_text) : 3.0;
  {
    InputFlood::Options options{server_.display(), geometry_.x + 320, geometry_.y + 240, 1000, {}, 0};
    if (c.focus) {
      options.motion_hz = 0;
      options.focus_window = window_;
      options.focus_hz = 1600;
    } else {
      options.keys = {"b", "n", "m"};
      options.key_hz = 300;
    }
    InputFlood flood(options);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(flood_seconds * 1000)));
    const auto asked = std::chrono::steady_clock::now();
    if (c.by_escape) {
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
    std::printf("[ flood    ] %s after %.1f s of flood (%ld moves, %ld key presses, %ld focus changes): shut-down "
                "began %.1f ms later, process gone %.1f ms later\n",
                c.by_escape ? "Escape" : "close", flood_seconds, flood.motions(), flood.key_presses(),
                flood.focus_moves(), reaction, ended);
    EXPECT_EQ(code, 0);
    EXPECT_LT(reaction, 1500.0) << "the request waited behind the flooded events";
  }
  if (c.by_escape) x_->KeyUp("Escape");
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
}

INSTANTIATE_TEST_SUITE_P(Requests, GameUnderFlood,
                         ::testing::Values(FloodCase{"Escape", true, false}, FloodCase{"Close", false, false},
                                           FloodCase{"CloseUnderFocusChanges", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
