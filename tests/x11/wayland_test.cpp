// The game on a Wayland desktop: weston nested in a private Xvfb, the game
// on SDL's Wayland driver with no X display of its own. The tests read what
// weston shows from its X window (XGetImage) and type into that window
// through XTest; weston hands the keys to the Wayland client with the focus.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/kit_internal.h"
#include "tests/support/frame_steps.h"
#include "tests/support/kit_test_hooks.h"
#include <actionkit.h>
#include "tests/support/game_screens.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kOutputWidth = 800;
constexpr int kOutputHeight = 600;

// A still desktop: no animations to wait out, no screen lock. A second
// output, when asked for, has a mode the kit cannot draw on.
std::string WestonConfig() {
  return "[shell]\n"
         "animation=none\n"
         "close-animation=none\n"
         "startup-animation=none\n"
         "focus-animation=none\n"
         "locking=false\n"
         "\n"
         "[output]\n"
         "name=screen0\n"
         "mode=" + std::to_string(kOutputWidth) + "x" + std::to_string(kOutputHeight) + "\n"
         "\n"
         "[output]\n"
         "name=screen1\n"
         "mode=320x240\n";
}

class OnWeston : public ::testing::Test {
 protected:
  void StartWeston(int outputs = 1) {
    ASSERT_TRUE(server_.ok()) << "Xvfb did not start";
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0);
    weston_ = std::make_unique<WestonServer>(server_.display(), runtime_.path(), WestonConfig(), outputs);
    ASSERT_TRUE(weston_->ok()) << "weston did not start:\n" << weston_->Log();
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_TRUE(x_->ok());
    std::optional<Window> output;
    ASSERT_TRUE(WaitUntil([&] { return (output = x_->FindWindowTitled("Weston Compositor - screen0")).has_value(); },
                          10s));
    output_ = *output;
    output_at_ = x_->GetGeometry(output_);
    ASSERT_EQ(output_at_.width, kOutputWidth);
    ASSERT_EQ(output_at_.height, kOutputHeight);
    // Weston draws its pointer where it last saw the X pointer: on the top
    // panel, clear of launchers and clock, no window's content is under it.
    x_->MovePointer(output_at_.x + kOutputWidth / 2, output_at_.y + 1);
    // Keys go to the X window with the focus; there is no window manager.
    x_->Focus(output_);
  }

  // What a Wayland client started from the test sees: weston's socket in
  // the runtime folder, and no X display.
  //
  // Under AddressSanitizer no leak check: SDL's Wayland path loads Mesa's
  // EGL driver and unloads it again at SDL_Quit, and what such libraries
  // keep cannot be told from a leak of ours once they are gone (LeakSanitizer
  // sees an "unknown module"). The kit's own blocks are still counted by the
  // memory report at the end of its log.
  std::map<std::string, std::optional<std::string>> ClientEnvironment() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"DISPLAY", std::nullopt},
            {"XDG_RUNTIME_DIR", runtime_.path().string()},
            {"WAYLAND_DISPLAY", weston_->socket()},
            {"SDL_VIDEODRIVER", "wayland"},
            {"ASAN_OPTIONS", (asan != nullptr ? std::string(asan) + ":" : std::string()) + "detect_leaks=0"}};
  }

  // Weston's first output as it stands, row by row.
  Pixels Output() { return x_->Capture(output_at_.x, output_at_.y, kOutputWidth, kOutputHeight); }

  XvfbServer server_;
  TempDir runtime_;
  std::unique_ptr<WestonServer> weston_;
  std::unique_ptr<XConnection> x_;
  Window output_ = 0;
  XConnection::Geometry output_at_{};
};

// Where `frame` (640x480) sits, pixel for pixel, in `output`: weston places
// a new window where it likes, and the title bar shifts its content.
std::optional<Point> FindFrame(const Pixels& output, const Pixels& frame) {
  if (output.size() != static_cast<std::size_t>(kOutputWidth * kOutputHeight)) return std::nullopt;
  auto same_at = [&](int ox, int oy, int step) {
    for (int y = 0; y < kFrameHeight; y += step) {
      for (int x = 0; x < kFrameWidth; x += step) {
        if (!Near(output[(oy + y) * kOutputWidth + ox + x], frame[y * kFrameWidth + x])) return false;
      }
    }
    return true;
  };
  for (int oy = 0; oy + kFrameHeight <= kOutputHeight; ++oy) {
    for (int ox = 0; ox + kFrameWidth <= kOutputWidth; ++ox) {
      // A coarse grid first rules out almost every place at once.
      if (same_at(ox, oy, 16) && same_at(ox, oy, 1)) return Point{ox, oy};
    }
  }
  return std::nullopt;
}

// The built game run as a Wayland client, in a folder with its pictures.
class GameOnWayland : public OnWeston, public GameScreenWatch {
 protected:
  void SetUp() override {
    ASSERT_TRUE(assets_.ok()) << "the committed pictures could not be read";
    for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
      fs::copy_file(SourceDir() / "assets" / name, work_ / name);
    }
    StartWeston();
  }

  // Starts the game and waits for its first frame, wherever weston put it;
  // `changes` to the client's environment first.
  void StartGame(const std::map<std::string, std::optional<std::string>>& changes = {}) {
    auto environment = ClientEnvironment();
    for (const auto& [name, value] : changes) environment[name] = value;
    game_ = std::make_unique<ChildProcess>(std::vector<std::string>{GamePath().string()},
                                           ChildProcess::Options{work_.path(), environment});
    Pixels first(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) first[y * kFrameWidth + x] = assets_.Expected(kStartScene, x, y);
    }
    const bool shown = WaitUntil(
        [&] {
          origin_ = FindFrame(Output(), first);
          return origin_.has_value() || !game_->Running();
        },
        20s);
    ASSERT_TRUE(shown && origin_.has_value()) << "no first frame of the game on weston's output; its log:\n"
                                              << ReadFile(work_ / "AppLog.txt");
    EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "driver wayland"));
  }

  Pixels Shot() override {
    const Pixels output = Output();
    Pixels frame;
    if (!origin_ || output.size() != static_cast<std::size_t>(kOutputWidth * kOutputHeight)) return frame;
    frame.reserve(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y) {
      const auto row = output.begin() + (origin_->y + y) * kOutputWidth + origin_->x;
      frame.insert(frame.end(), row, row + kFrameWidth);
    }
    return frame;
  }

  // Weston's window switcher: Super+Tab gives the focus to the next window
  // and raises it.
  void SwitchWindows() {
    x_->KeyDown("Super_L");
    x_->KeyDown("Tab");
    x_->KeyUp("Tab");
    x_->KeyUp("Super_L");
  }

  TempDir work_;
  std::unique_ptr<ChildProcess> game_;
  std::optional<Point> origin_;
};

TEST_F(GameOnWayland, DrawsWalksWithAHeldKeyAndEndsOnEscape) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());

  // Held down, an arrow key walks 8 pixels every frame until it is let go.
  x_->KeyDown("Right");
  const bool walked = WaitUntil(
      [&] {
        const std::optional<Point> ground = assets_.FindGround(Shot());
        return ground && ground->x >= 160 + 8 * 10;
      },
      10s);
  x_->KeyUp("Right");
  ASSERT_TRUE(walked) << "a held Right key did not walk ten steps";
  const std::optional<Point> stopped = FindStanding(Settled());
  ASSERT_TRUE(stopped.has_value()) << "the settled screen is not the player standing";
  EXPECT_GE(stopped->x, 160 + 8 * 10);
  EXPECT_EQ(stopped->y, 120);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(assets_.Matches(Shot(), Scene{*stopped})) << "walked on after the key was let go";

  x_->KeyDown("Escape");
  EXPECT_EQ(game_->Wait(10s), 0);
  x_->KeyUp("Escape");
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
}

TEST_F(GameOnWayland, PausesWhileAnotherClientHasTheFocusAndEndsOnSigterm) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());

  // Another Wayland client opens a window: it takes the focus and covers
  // part of the game's.
  ChildProcess other({"weston-simple-shm"}, ChildProcess::Options{runtime_.path(), ClientEnvironment(), true});
  ASSERT_TRUE(WaitUntil([&] { return !assets_.Matches(Shot(), kStartScene); }, 10s))
      << "weston-simple-shm showed no window";
  SwitchWindows();
  ASSERT_TRUE(Shows(kStartScene)) << "the game's window did not come back to the front";

  // Jumping when the focus goes to the other window.
  Tap(*x_, "c");
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::optional<int> lift = assets_.FindLift(Shot(), kStartScene.ground);
        return lift && *lift > 0;
      },
      5s))
      << "no jump";
  SwitchWindows();
  ASSERT_TRUE(WaitUntil([&] { return !assets_.FindLift(Shot(), kStartScene.ground).has_value(); }, 5s))
      << "the other window did not come to the front";
  // Longer than a whole jump: had the game gone on unseen, it would be down.
  std::this_thread::sleep_for(3s);

  SwitchWindows();
  std::optional<int> lift;
  ASSERT_TRUE(WaitUntil([&] { return (lift = assets_.FindLift(Shot(), kStartScene.ground)).has_value(); }, 5s))
      << "the game's window did not come back to the front";
  EXPECT_GT(*lift, 0) << "the jump went on while another client had the focus";
  EXPECT_TRUE(Shows(kStartScene, 10s)) << "did not land after the focus came back";

  game_->Signal(SIGTERM);
  EXPECT_EQ(game_->Wait(10s), 0);
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
}

// Started by a compositor that hands it its connection (WAYLAND_SOCKET, a
// descriptor, no WAYLAND_DISPLAY): the kit's look before SDL starts leaves
// that connection to SDL, which can take it only once.
TEST_F(GameOnWayland, PlaysOnAConnectionHandedToIt) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // inherited by the game
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (runtime_.path() / weston_->socket()).string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  StartGame({{"WAYLAND_DISPLAY", std::nullopt}, {"WAYLAND_SOCKET", std::to_string(fd)}});
  ::close(fd);
  ASSERT_FALSE(HasFatalFailure());
  x_->KeyDown("Escape");
  EXPECT_EQ(game_->Wait(10s), 0);
  x_->KeyUp("Escape");
  ExpectCleanMemoryReport(work_ / "AppLog.txt");
}

// The compositor killed under the game: SDL only asks it to quit, and it
// ends as on a lost X connection, with -1 and the reason in its log.
TEST_F(GameOnWayland, ACompositorGoingAwayEndsItWithMinusOneAndSaysWhy) {
  StartGame();
  ASSERT_FALSE(HasFatalFailure());
  ::kill(weston_->pid(), SIGKILL);
  EXPECT_EQ(game_->Wait(20s), 255);
  const fs::path log = work_ / "AppLog.txt";
  EXPECT_TRUE(LogContains(log, "Fatal: the connection to the Wayland compositor was lost")) << ReadFile(log);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(log)) << ReadFile(log);
}

// Compositors SDL's Wayland driver cannot start on: one with no seat (SDL
// 2.26 crashes in SDL_Init there) and one that accepted the connection and
// stopped answering (SDL would wait for ever), both weston's headless
// backend, the second stopped (SIGSTOP) before the game starts. The game
// says which and ends with -1, its log complete.
struct UnusableCompositor {
  const char* name;
  bool stopped;
  const char* told;
};

class GameOnWaylandStart : public ::testing::TestWithParam<UnusableCompositor> {};

TEST_P(GameOnWaylandStart, IsRefusedWithMinusOneAndAReason) {
  const UnusableCompositor& c = GetParam();
  TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  WestonServer weston("", runtime.path(), "[shell]\nlocking=false\n");
  ASSERT_TRUE(weston.ok()) << "weston did not start:\n" << weston.Log();
  if (c.stopped) ::kill(weston.pid(), SIGSTOP);
  TempDir work;
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    fs::copy_file(SourceDir() / "assets" / name, work / name);
  }
  ChildProcess game({GamePath().string()}, ChildProcess::Options{work.path(),
                                                                 {{"DISPLAY", std::nullopt},
                                                                  {"XDG_RUNTIME_DIR", runtime.path().string()},
                                                                  {"WAYLAND_DISPLAY", weston.socket()},
                                                                  {"SDL_VIDEODRIVER", "wayland"}},
                                                                 /*quiet=*/true});
  const std::optional<int> code = game.Wait(20s);
  if (c.stopped) ::kill(weston.pid(), SIGCONT);
  EXPECT_EQ(code, 255);
  const fs::path log = work / "AppLog.txt";
  EXPECT_TRUE(LogContains(log, c.told)) << ReadFile(log);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(log)) << ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(
    , GameOnWaylandStart,
    ::testing::Values(UnusableCompositor{"NoSeat", false, "offers no seat (no keyboard, pointer or touch screen)"},
                      UnusableCompositor{"NoAnswer", true, "accepted the connection but did not answer within 3 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// The kit itself in this process, on weston with two outputs: the first
// 800x600, the second 320x240 (or with the first only).
class KitOnWayland : public OnWeston {
 protected:
  virtual int Outputs() const { return 2; }
  void SetUp() override {
    StartWeston(Outputs());
    if (HasFatalFailure()) return;
#if defined(__SANITIZE_ADDRESS__)
    // The leak check of this process happens here, before SDL's Wayland
    // path loads anything; see ClientEnvironment.
    __lsan_do_leak_check();
#endif
    for (const auto& [name, value] : ClientEnvironment()) {
      env_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    }
    cwd_ = std::make_unique<ScopedChdir>(work_.path());
    ASSERT_EQ(InitPlatform(), 0) << ReadFile(work_ / "AppLog.txt");
    started_ = true;
  }
  void TearDown() override {
    if (started_) EndPlatform();
    cwd_.reset();
  }

  TempDir work_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ScopedChdir> cwd_;
  bool started_ = false;
};

class KitOnWaylandDesktop : public KitOnWayland {
 protected:
  int Outputs() const override { return 1; }
};

// Drawing on the window itself (-4, selected after start-up) is sent by the
// next ProcessMessage; weston shows it on its own clock.
TEST_F(KitOnWaylandDesktop, DrawingOnTheWindowIsShown) {
  ASSERT_EQ(DrawRect(100, 100, 200, 150, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  long red = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Pixels shown = x_->Capture(output_at_.x, output_at_.y, kOutputWidth, kOutputHeight);
        red = std::count(shown.begin(), shown.end(), 0xFF0000u);
        return red == 100 * 50;
      },
      5s))
      << red << " red pixels on weston's screen";
}

TEST_F(KitOnWayland, ADisplayChangeToAnUnusableModeClosesTheWindowForGood) {
  ASSERT_TRUE(LogContains(work_ / "AppLog.txt", "Desktop 800x600"));
  ASSERT_EQ(ProcessMessage(), 0);
  // Closing weston's first output takes it away; the one left, SDL's
  // display 0 from then on, is too small.
  x_->SendDelete(output_);
  // The pump waits while the window is inactive, as it is once its output
  // is gone; should the window stay, an end signal breaks that wait.
  std::atomic<bool> pumped = false;
  std::atomic<bool> signalled = false;
  std::thread deadline([&] {
    if (!WaitUntil([&] { return pumped.load(); }, 20s)) {
      signalled = true;
      ::kill(::getpid(), SIGTERM);
    }
  });
  const bool ended = WaitUntil([&] { return ProcessMessage() == -1; }, 10s);
  pumped = true;
  deadline.join();
  ASSERT_FALSE(signalled) << "the pump went on waiting for the window";
  ASSERT_TRUE(ended);
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "Display mode 320x240"));
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "cannot be used; closing the window"));
  EXPECT_EQ(kit::Window(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessMessage(), -1);
  EXPECT_EQ(PresentFrame(), -1);
}

// The kit itself in this process on weston with one output, drawing and
// presenting frames of its own: through the kit's own Wayland buffers, or
// through SDL's window surface.
struct WaylandPath {
  const char* what;
  bool kit_buffers;
};

class KitPresentingOnWayland : public OnWeston, public ::testing::WithParamInterface<WaylandPath> {
 protected:
  void SetUp() override {
    StartWeston();
    if (HasFatalFailure()) return;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // as KitOnWayland does
#endif
    for (const auto& [name, value] : ClientEnvironment()) {
      env_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    }
    cwd_ = std::make_unique<ScopedChdir>(work_.path());
    kit::UseWaylandPresent(GetParam().kit_buffers);
    ASSERT_EQ(InitPlatform(), 0) << ReadFile(work_ / "AppLog.txt");
    started_ = true;
    ASSERT_EQ(kit::WaylandPresentStatistics().active, GetParam().kit_buffers) << ReadFile(work_ / "AppLog.txt");
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
    // A frame no other place of the output could match: where weston put
    // the window.
    for (int y = 0; y < 480; y += 40) {
      for (int x = 0; x < 640; x += 40) {
        ASSERT_EQ(DrawRect(x, y, x + 40, y + 40, MakeColor(x / 3, y / 2, (x + y) % 256), 1), 0);
      }
    }
    ASSERT_EQ(PresentFrame(), 0);
    const Pixels first = kit::BackBufferPixels();
    ASSERT_TRUE(WaitUntil([&] { return (origin_ = FindFrame(Output(), first)).has_value(); }, 10s))
        << "the kit's first frame is nowhere on weston's output";
  }
  void TearDown() override {
    if (started_) EndPlatform();
    cwd_.reset();
  }

  Pixels WindowPixels() { return x_->Capture(output_at_.x + origin_->x, output_at_.y + origin_->y, 640, 480); }
  // Whether the window comes to show the back buffer, pixel for pixel
  // (weston's own copy to its X window follows the frame's callback).
  bool ShowsBackBuffer() {
    const Pixels back = kit::BackBufferPixels();
    return WaitUntil([&] { return WindowPixels() == back; }, 3s);
  }
  // An X window laid over weston's output where the game's window is, and
  // taken away: weston repaints all of it from the buffer the window has,
  // not only where the frame damaged it.
  void CoverAndUncover() {
    Display* d = x_->get();
    const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), output_at_.x + origin_->x,
                                             output_at_.y + origin_->y, 640, 480, 0, 0, 0xFFFFFF);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, cover, CWOverrideRedirect, &attributes);
    XMapRaised(d, cover);
    x_->Sync();
    const Pixels white(640 * 480, 0xFFFFFFu);
    ASSERT_TRUE(WaitUntil([&] { return WindowPixels() == white; }, 3s)) << "the cover did not show";
    XDestroyWindow(d, cover);
    x_->Sync();
  }

  TempDir work_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ScopedChdir> cwd_;
  bool started_ = false;
  std::optional<Point> origin_;
};

// The steps' frames, then frames drawn at random, each mostly the one
// before with a few rectangles moved, added or recoloured: the window shows
// every pixel of each, also when weston repaints the whole window from the
// buffer it has (after an X window over its output went). Through the kit's buffers only the changed areas are
// damaged, and a frame that changed nothing commits nothing.
TEST_P(KitPresentingOnWayland, EveryFrameShowsEveryPixel) {
  const bool kit_buffers = GetParam().kit_buffers;
  for (const FrameStep& step : kFrameSteps) {
    ASSERT_NO_FATAL_FAILURE(DrawStep(step));
    const auto before = kit::WaylandPresentStatistics();
    ASSERT_EQ(PresentFrame(), 0) << step.what;
    const auto after = kit::WaylandPresentStatistics();
    if (kit_buffers) {
      EXPECT_EQ(after.pixels_sent - before.pixels_sent, step.pixels_sent) << step.what;
      EXPECT_EQ(after.commits - before.commits, step.pixels_sent == 0 ? 0u : 1u) << step.what;
    }
    EXPECT_TRUE(ShowsBackBuffer()) << step.what;
  }
  std::mt19937 rng(20270103u);
  std::vector<std::array<int, 5>> rects;
  for (int frame = 0; frame < 60; ++frame) {
    if (rects.empty() || rng() % 20 == 0) {
      rects.clear();
      for (int i = 0; i < 4; ++i) rects.push_back({0, 0, 0, 0, 0});
      for (auto& r : rects) r = {int(rng() % 600), int(rng() % 440), 0, 0, int(rng() & 0xFFFFFF)};
    }
    for (int edit = int(rng() % 3); edit > 0; --edit) {
      auto& r = rects[rng() % rects.size()];
      if (rng() % 2) {
        r[0] = std::clamp(r[0] + int(rng() % 17) - 8, -20, 630);
        r[1] = std::clamp(r[1] + int(rng() % 17) - 8, -20, 470);
      } else {
        r[4] ^= 0x102030;
      }
    }
    ASSERT_EQ(ClearDrawTarget(), 0);
    for (auto r : rects) ASSERT_EQ(DrawRect(r[0], r[1], r[0] + 40, r[1] + 30, MakeColor(r[4] >> 16, (r[4] >> 8) & 255, r[4] & 255), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
    ASSERT_TRUE(ShowsBackBuffer()) << "frame " << frame;
    ASSERT_NO_FATAL_FAILURE(CoverAndUncover());
    ASSERT_TRUE(ShowsBackBuffer()) << "frame " << frame << ", repainted whole";
  }
  if (kit_buffers) {
    EXPECT_TRUE(kit::WaylandPresentStatistics().active) << ReadFile(work_ / "AppLog.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(, KitPresentingOnWayland,
                         ::testing::Values(WaylandPath{"KitBuffers", true}, WaylandPath{"SdlWindowSurface", false}),
                         [](const auto& info) { return std::string(info.param.what); });

class KitBuffersOnWayland : public KitPresentingOnWayland {};

// Frames that change nothing commit nothing, yet come one per refresh: the
// kit's prediction from the last frame callback, not a spin.
TEST_P(KitBuffersOnWayland, UnchangedFramesCommitNothingAndKeepTheRefresh) {
  ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(10, 20, 30), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  constexpr int kUnchanged = 30;
  const auto before = kit::WaylandPresentStatistics();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kUnchanged; ++i) {
    ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(10, 20, 30), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto after = kit::WaylandPresentStatistics();
  EXPECT_EQ(after.commits, before.commits);
  EXPECT_EQ(after.pixels_sent, before.pixels_sent);
  EXPECT_EQ(after.frames_unchanged - before.frames_unchanged, static_cast<std::uint64_t>(kUnchanged));
  EXPECT_GE(elapsed, (kUnchanged - 1) * std::chrono::nanoseconds(kit::FramePeriodNs()));
  // And the next frame that changes is committed and shown.
  ASSERT_EQ(DrawRect(100, 100, 110, 110, MakeColor(200, 0, 0), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(kit::WaylandPresentStatistics().commits, after.commits + 1);
  EXPECT_TRUE(ShowsBackBuffer());
}

// Weston stops answering: the frames meanwhile wait a bounded time, the kit
// says it gives its buffers up, and the frames go through SDL's window
// surface from then on, showing every pixel once weston runs again.
TEST_P(KitBuffersOnWayland, ACompositorThatStopsAnsweringIsLeftForSdlsWindowSurface) {
  const pid_t weston = weston_->pid();
  ASSERT_GT(weston, 0);
  const fs::path log = work_ / "AppLog.txt";
  std::atomic<bool> given_up = false;
  std::atomic<bool> resumed = false;
  ::kill(weston, SIGSTOP);
  std::thread watcher([&] {
    given_up = WaitUntil([&] { return LogContains(log, "Wayland buffers stopped"); }, 10s);
    ::kill(weston, SIGCONT);
    resumed = true;
  });
  int frame = 0;
  while (!resumed) {
    ++frame;
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawRect(frame % 64 * 8, 100, frame % 64 * 8 + 50, 150, MakeColor(255, 0, 0), 1), 0);
    EXPECT_EQ(PresentFrame(), 0);
  }
  watcher.join();
  ASSERT_TRUE(given_up) << "the kit kept waiting for a stopped compositor:\n" << ReadFile(log);
  EXPECT_FALSE(kit::WaylandPresentStatistics().active);
  for (int i = 0; i < 5; ++i) {
    ++frame;
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawRect(frame % 64 * 8, 100, frame % 64 * 8 + 50, 150, MakeColor(0, 255, 0), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  EXPECT_TRUE(ShowsBackBuffer());
}

// What is drawn on the window itself is shown through SDL's surface, the
// kit's subsurface taken off it; the back buffer's next frames put the
// subsurface back, shown and paced by frame callbacks again.
TEST_P(KitBuffersOnWayland, FramesAfterDrawingOnTheWindowAreShown) {
  ASSERT_EQ(SetDrawTarget(kDrawTargetFrontBuffer), 0);
  ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(0, 0, 200), 1), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  const Pixels blue(640 * 480, 0x0000C8u);
  ASSERT_TRUE(WaitUntil([&] { return WindowPixels() == blue; }, 3s)) << "what was drawn on the window did not show";
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto before = kit::WaylandPresentStatistics();
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawRect(frame * 8, 100, frame * 8 + 50, 150, MakeColor(255, 0, 0), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  EXPECT_TRUE(ShowsBackBuffer());
  const auto after = kit::WaylandPresentStatistics();
  EXPECT_EQ(after.frames_late, before.frames_late) << "frames waited for callbacks that did not come";
  EXPECT_TRUE(after.active) << ReadFile(work_ / "AppLog.txt");
}

// A window the compositor does not draw (minimised) gets no frame
// callbacks, for as long as that lasts: the kit keeps its buffers and its
// own clock meanwhile, and frames go on.
TEST_P(KitBuffersOnWayland, AWindowTheCompositorDoesNotDrawKeepsTheKitsBuffers) {
  const fs::path log = work_ / "AppLog.txt";
  SDL_MinimizeWindow(kit::Window());
  const auto before = kit::WaylandPresentStatistics();
  const auto start = std::chrono::steady_clock::now();
  int frame = 0;
  while (std::chrono::steady_clock::now() - start < 2500ms) {
    ++frame;
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawRect(frame % 64 * 8, 100, frame % 64 * 8 + 50, 150, MakeColor(255, 0, 0), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  const auto after = kit::WaylandPresentStatistics();
  EXPECT_GT(after.frames_late, before.frames_late) << "weston went on drawing the minimised window";
  EXPECT_TRUE(after.active) << ReadFile(log);
  EXPECT_FALSE(LogContains(log, "Wayland buffers stopped")) << ReadFile(log);
  EXPECT_GT(after.commits, before.commits);
}

INSTANTIATE_TEST_SUITE_P(, KitBuffersOnWayland, ::testing::Values(WaylandPath{"KitBuffers", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
