// The window on a real X server: what the user sees, closing, focus, second
// copies, refused desktops, presentation, signals and the process's life
// (fatal exits, closed descriptors, a log that is not a file).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/call_lock.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/kit_on_xvfb.h"
#include "tests/support/stand_in_display.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A private runtime folder, as a desktop session gives each user.
std::unique_ptr<TempDir> MakeRuntimeDir() {
  auto dir = std::make_unique<TempDir>();
  ::chmod(dir->path().c_str(), 0700);
  return dir;
}

ChildProcess::Options GameOptions(const TempDir& work, const TempDir& runtime, const std::string& display) {
  return ChildProcess::Options{work.path(),
                               {{"DISPLAY", display},
                                {"XDG_RUNTIME_DIR", runtime.path().string()},
                                {"SDL_VIDEODRIVER", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt}}};
}

// The kit started in this process on a private X server.
class KitOnX11 : public KitOnXvfb {
 protected:
  void SetUp() override {
    UseServer();
    StartKit();
  }
};

TEST_F(KitOnX11, WindowIsA640x480CentredFixedSizeActionDemo) {
  EXPECT_EQ(x_->GetClassName(window_), "ActionDemo");
  const auto geometry = x_->GetGeometry(window_);
  EXPECT_EQ(geometry.width, 640);
  EXPECT_EQ(geometry.height, 480);
  EXPECT_EQ(geometry.x, (x_->ScreenWidth() - 640) / 2);
  EXPECT_EQ(geometry.y, (x_->ScreenHeight() - 480) / 2);
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  x_->GetSizeHints(window_, &min_w, &min_h, &max_w, &max_h);
  EXPECT_EQ(std::make_tuple(min_w, min_h, max_w, max_h), std::make_tuple(640, 480, 640, 480))
      << "min and max size equal: no sizing border, no maximise";
  EXPECT_TRUE(WaitUntil([&] { return x_->FocusedWindow() == window_; }, 5s)) << "a new window takes the focus";
  EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << "the screen saver is off while the game runs";
  EXPECT_FALSE(SDL_IsTextInputActive()) << "no input method for the window";
}

TEST_F(KitOnX11, DrawsInSdlsPlainSharedMemorySurface) {
  // On X11 SDL backs a window surface with an OpenGL texture, and keeps a
  // renderer for the window, unless told not to; emulated OpenGL costs
  // several times more CPU a frame.
  ASSERT_NE(SDL_GetWindowSurface(kit::Window()), nullptr);
  EXPECT_EQ(SDL_GetRenderer(kit::Window()), nullptr);
}

TEST_F(KitOnX11, ResizedByOthersIsSetBack) {
  x_->Resize(window_, 800, 600);
  ASSERT_TRUE(WaitUntil(
      [&] {
        ProcessMessage();
        const auto g = x_->GetGeometry(window_);
        return g.width == 640 && g.height == 480;
      },
      5s));
}

TEST_F(KitOnX11, DeleteMessageEndsThePumpForGood) {
  x_->SendDelete(window_);
  ASSERT_TRUE(WaitUntil([&] { return ProcessMessage() == -1; }, 5s));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessMessage(), -1);
  EXPECT_TRUE(WaitUntil([&] { return x_->CountWindowsTitled("ActionDemo") == 0; }, 5s));
}

// Another client moves the focus away and back 1,600 times a second while
// the program runs frames; then the close button. Each change is a window
// message, many more than a frame's pump takes: unmerged they queued in
// front of the close, which then waited seconds (growing with the flood).
// Merged, the close is answered within a few frames.
TEST_F(KitOnX11, CloseIsAnsweredAtOnceAfterAFloodOfFocusChanges) {
  PumpUntil([&] { return KitHasFocus(); });
  auto frame = [] {
    const int pumped = ProcessMessage();
    if (pumped == 0) PresentFrame();
    return pumped;
  };
  long focus_moves = 0;
  {
    InputFlood flood({server_->display(), 0, 0, /*motion_hz=*/0, {}, 0, window_, /*focus_hz=*/1600});
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) ASSERT_EQ(frame(), 0);
    x_->SendDelete(window_);
    const auto asked = std::chrono::steady_clock::now();
    int frames = 0;
    while (frame() == 0 && frames < 2000) ++frames;
    focus_moves = flood.focus_moves();
    std::printf("[ focus    ] close answered %d frames (%.0f ms) after %ld focus changes\n", frames,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count(),
                focus_moves);
    EXPECT_LE(frames, 10) << "the close waited behind the focus changes";
  }
  EXPECT_GT(focus_moves, 1000) << "the flood did not run";
}

// Moves the focus to another window, runs `operation` (which must wait
// while the game's window is inactive), and gives the focus back from
// another thread after a while. True when the operation returned only after
// the focus came back.
template <typename Operation>
bool WaitsForFocus(KitOnXvfb& t, XConnection& x, const std::string& display, Window game, Operation operation) {
  x.Focus(x.MakeOtherWindow());
  t.PumpUntil([&] { return !t.KitHasFocus(); });
  std::atomic<bool> focus_given_back = false;
  std::thread giver([&] {
    std::this_thread::sleep_for(300ms);
    XConnection other(display);
    focus_given_back = true;
    other.Focus(game);
  });
  operation();
  const bool waited = focus_given_back;
  giver.join();
  t.PumpUntil([&] { return t.KitHasFocus(); });
  return waited;
}

TEST_F(KitOnX11, InactiveWaitHoldsUntilFocusReturns) {
  PumpUntil([&] { return KitHasFocus(); });
  EXPECT_TRUE(WaitsForFocus(*this, *x_, server_->display(), window_, [] { EXPECT_EQ(ProcessMessage(), 0); }))
      << "ProcessMessage returned while another window had the focus";
  // Every other operation waits the same way.
  EXPECT_TRUE(WaitsForFocus(*this, *x_, server_->display(), window_,
                            [] { EXPECT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0); }))
      << "SetDrawTarget ran while another window had the focus";
}

TEST_F(KitOnX11, ClosingWhileInactiveEndsTheWait) {
  PumpUntil([&] { return KitHasFocus(); });
  x_->Focus(x_->MakeOtherWindow());
  PumpUntil([&] { return !KitHasFocus(); });
  std::thread closer([&] {
    std::this_thread::sleep_for(200ms);
    XConnection x(server_->display());
    x.SendDelete(window_);
  });
  EXPECT_EQ(ProcessMessage(), -1);
  closer.join();
}

// The loop on another thread than InitPlatform's: messages are dispatched
// only on that thread, which the log says once; an end signal still makes
// the pump answer -1 there, as it does a closed window.
TEST_F(KitOnX11, PumpOffTheWindowsThreadStillAnswersTheEnd) {
  for (const bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "end signal" : "window closed");
    std::thread loop([&] {
      EXPECT_EQ(ProcessMessage(), 0);
      EXPECT_EQ(ProcessMessage(), 0);
      if (by_signal) {
        ::kill(::getpid(), SIGTERM);
      } else {
        x_->SendDelete(window_);
      }
      // A closed window is seen by the window's thread, which pumps below.
      EXPECT_TRUE(WaitUntil([] { return ProcessMessage() == -1; }, 10s));
    });
    if (!by_signal) {
      WaitUntil([] { return ProcessMessage() == -1; }, 10s);
    }
    loop.join();
    const auto lines = LogLines(work_ / "AppLog.txt");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ProcessMessage was called off InitPlatform's thread: window messages are dispatched only "
                         "there"),
              1);
    EndPlatform();
    ASSERT_EQ(InitPlatform(), 0);
    window_ = *x_->FindWindowTitled("ActionDemo");
  }
}

TEST_F(KitOnX11, EndSignalDuringTheInactiveWaitEndsIt) {
  for (int sig : {SIGTERM, SIGINT}) {
    PumpUntil([&] { return KitHasFocus(); });
    x_->Focus(x_->MakeOtherWindow());
    PumpUntil([&] { return !KitHasFocus(); });
    std::thread sender([sig] {
      std::this_thread::sleep_for(200ms);
      ::kill(::getpid(), sig);
    });
    EXPECT_EQ(ProcessMessage(), -1) << "signal " << sig;
    sender.join();
    EndPlatform();
    ASSERT_EQ(InitPlatform(), 0);
    auto window = x_->FindWindowTitled("ActionDemo");
    ASSERT_TRUE(window.has_value());
    window_ = *window;
    x_->Focus(window_);
  }
}

TEST_F(KitOnX11, PresentShowsTheBackBuffer) {
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const kit::Surface* back = kit::BackBuffer();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->layout, kit::PixelLayout::kXrgb8888);
  // Left half red, right half blue, written straight into the back buffer.
  for (int y = 0; y < back->height; ++y) {
    auto* row = back->Row<std::uint32_t>(y);
    for (int x = 0; x < back->width; ++x) row[x] = x < 320 ? MakeColor(255, 0, 0) : MakeColor(0, 0, 255);
  }
  ASSERT_EQ(PresentFrame(), 0);
  x_->Sync();
  const auto g = x_->GetGeometry(window_);
  EXPECT_EQ(x_->PixelAt(g.x, g.y), 0xFF0000u);
  EXPECT_EQ(x_->PixelAt(g.x + 639, g.y + 479), 0x0000FFu);
  EXPECT_EQ(x_->PixelAt(g.x + 319, g.y + 240), 0xFF0000u);
  EXPECT_EQ(x_->PixelAt(g.x + 320, g.y + 240), 0x0000FFu);
}

class KitOn16BitDesktop : public KitOnXvfb {
 protected:
  void SetUp() override {
    UseServer(1024, 768, 16);
    StartKit();
  }
};

TEST_F(KitOn16BitDesktop, DrawsIn565) {
  const kit::Surface* back = kit::BackBuffer();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->layout, kit::PixelLayout::kRgb565);
  EXPECT_EQ(MakeColor(255, 0, 0), 0xF800u);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  for (int y = 0; y < back->height; ++y) {
    auto* row = back->Row<std::uint16_t>(y);
    for (int x = 0; x < back->width; ++x) row[x] = static_cast<std::uint16_t>(MakeColor(0, 255, 0));
  }
  ASSERT_EQ(PresentFrame(), 0);
  x_->Sync();
  const auto g = x_->GetGeometry(window_);
  EXPECT_EQ(x_->PixelAt(g.x + 10, g.y + 10), 0x00FF00u);
}

// --- the built program as a separate process ------------------------------------

// The game started as its own process on a private Xvfb, with a runtime
// folder and a working folder of its own.
class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()); }

  XvfbServer server_;
  std::unique_ptr<TempDir> runtime_ = MakeRuntimeDir();
  TempDir work_;
};

// The menu entry clicked twice: a second copy in the first one's folder.
// It ends at once, shows no window and leaves the first one's log as it is
// (the same file, every line kept, none of its own); it says why on
// standard error.
TEST_F(GameProcess, SecondCopyExitsAtOnceShowsNoWindowAndLeavesTheLogAlone) {
  ChildProcess first({GamePath().string()}, GameOptions(work_, *runtime_, server_.display()));
  XConnection x(server_.display());
  ASSERT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s));
  const fs::path log = work_ / "AppLog.txt";
  ASSERT_TRUE(WaitUntil([&] { return LogContains(log, "InitPlatform: done"); }, 10s));
  const std::string before = ReadFile(log);
  struct stat made {};
  ASSERT_EQ(::stat(log.c_str(), &made), 0);

  TempDir errors;
  ChildProcess::Options options = GameOptions(work_, *runtime_, server_.display());
  options.error_file = errors / "stderr.txt";
  ChildProcess second({GamePath().string()}, options);
  int most_windows = 0;
  std::optional<int> code;
  WaitUntil(
      [&] {
        most_windows = std::max(most_windows, x.CountWindowsTitled("ActionDemo", false));
        code = second.Wait(0ms);
        return code.has_value();
      },
      10s);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(most_windows, 1) << "the second copy made a window";
  const std::string after = ReadFile(log);
  EXPECT_TRUE(after.starts_with(before)) << "the first copy's log lost lines:\n" << after;
  EXPECT_EQ(after.find("already running"), std::string::npos) << after;
  EXPECT_EQ(after.find("Alloc memory dump"), std::string::npos) << "a memory report in the running copy's log";
  struct stat now {};
  ASSERT_EQ(::stat(log.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, made.st_ino) << "the log was made anew";
  EXPECT_NE(ReadFile(errors / "stderr.txt").find("Another copy of ActionDemo is already running on this display"),
            std::string::npos)
      << ReadFile(errors / "stderr.txt");
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10s), 0);
  EXPECT_TRUE(ReadFile(log).starts_with(before));
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(log));
}

// A child forked after InitPlatform whose exec fails calls exit(127), as
// such children do. The kit's shut-down at exit belongs to the process that
// started it: the parent's window, X connection and log go on as before
// (the probe plays on and ends with EndPlatform and 0).
TEST_F(GameProcess, AForkedChildsExitLeavesTheParentsRunAlone) {
  for (const bool on_x : {true, false}) {
    SCOPED_TRACE(on_x ? "on the X server" : "offscreen");
    TempDir work;
    ChildProcess::Options options = GameOptions(work, *runtime_, server_.display());
    if (!on_x) options.env["SDL_VIDEODRIVER"] = "offscreen";
    options.quiet = true;
    ChildProcess probe({ACTIONDEMO_LOOP_PROBE_PATH, "fork-child-exits"}, options);
    const fs::path log = work / "AppLog.txt";
    EXPECT_EQ(probe.Wait(30s), 0) << "3: no start, 4: a frame's ProcessMessage said -1, 5: the child\n" << ReadFile(log);
    const auto lines = LogLines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Platform shut down"), 1) << ReadFile(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EndPlatform: start"), 1) << ReadFile(log);
    EXPECT_FALSE(LogContains(log, "Fatal")) << ReadFile(log);
    EXPECT_FALSE(LogContains(log, "ended without EndPlatform")) << ReadFile(log);
    EXPECT_TRUE(LogEndsWithEmptyMemoryReport(log));
  }
}

// Kit programs are told apart by their names: one of another name runs
// beside the game on its display, a second game is refused.
TEST_F(GameProcess, AProgramOfAnotherNameRunsBesideTheGame) {
  TempDir game_dir;
  ChildProcess game({GamePath().string()}, GameOptions(game_dir, *runtime_, server_.display()));
  XConnection x(server_.display());
  ASSERT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s));

  struct Case {
    std::filesystem::path program;
    const char* title;
    bool refused;
  };
  const Case cases[] = {{HelloPath(), "Hello", false}, {GamePath(), "ActionDemo", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.filename().string());
    TempDir dir;
    ChildProcess::Options options = GameOptions(dir, *runtime_, server_.display());
    options.error_file = dir / "stderr.txt";
    ChildProcess other({c.program.string()}, options);
    if (c.refused) {
      EXPECT_EQ(other.Wait(10s), 255);
      EXPECT_NE(ReadFile(dir / "stderr.txt").find("Another copy of ActionDemo is already running"), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "AppLog.txt")) << "a refused copy made a log";
    } else {
      EXPECT_TRUE(WaitUntil([&] { return x.CountWindowsTitled(c.title) == 1; }, 10s)) << ReadFile(dir / "AppLog.txt");
      EXPECT_TRUE(other.Running());
      EXPECT_FALSE(LogContains(dir / "AppLog.txt", "already running"));
    }
  }
  EXPECT_TRUE(game.Running());
  EXPECT_EQ(x.CountWindowsTitled("ActionDemo"), 1);
}

// One X display, however DISPLAY spells it and whatever the runtime folder
// is, holds one copy of the game.
TEST_F(GameProcess, SecondCopyIsRefusedWhateverTheSpellingOfItsDisplay) {
  TempDir first_dir;
  ChildProcess first({GamePath().string()}, GameOptions(first_dir, *runtime_, server_.display()));
  XConnection x(server_.display());
  ASSERT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s));

  const std::string number = server_.display().substr(1);
  struct Case {
    std::string display;
    bool own_runtime_dir;  // false: XDG_RUNTIME_DIR unset
  };
  const Case cases[] = {
      {":" + number + ".0", true},
      {"unix:" + number, true},
      {"unix:" + number + ".0", true},
      {"localhost/unix:" + number, true},
      {":" + number, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display + (c.own_runtime_dir ? " with a runtime folder of its own" : " without a runtime folder"));
    auto own_runtime = MakeRuntimeDir();
    TempDir second_dir;
    ChildProcess::Options options = GameOptions(second_dir, *own_runtime, c.display);
    if (!c.own_runtime_dir) options.env["XDG_RUNTIME_DIR"] = std::nullopt;
    options.error_file = second_dir / "stderr.txt";
    ChildProcess second({GamePath().string()}, options);
    EXPECT_EQ(second.Wait(10s), 255);
    EXPECT_NE(ReadFile(second_dir / "stderr.txt").find("already running"), std::string::npos);
    EXPECT_EQ(x.CountWindowsTitled("ActionDemo", false), 1);
  }
  EXPECT_TRUE(first.Running());
}

// A runtime folder the game cannot write in is no sign of another copy.
TEST_F(GameProcess, RuntimeFolderItCannotWriteInIsNoReasonToRefuse) {
  ChildProcess::Options options = GameOptions(work_, *runtime_, server_.display());
  if (::geteuid() == 0) {
    options.env["XDG_RUNTIME_DIR"] = "/proc";  // ours and closed to new files even for root
  } else {
    ASSERT_EQ(::chmod(runtime_->path().c_str(), 0500), 0);
  }
  ChildProcess game({GamePath().string()}, options);
  XConnection x(server_.display());
  EXPECT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s))
      << ReadFile(work_ / "AppLog.txt");
  EXPECT_FALSE(LogContains(work_ / "AppLog.txt", "already running"));
  game.Signal(SIGTERM);
  EXPECT_EQ(game.Wait(10s), 0);
  ::chmod(runtime_->path().c_str(), 0700);
}

TEST(GameStart, NoDisplayAtAllExitsWithMinusOneAndSaysWhy) {
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess::Options options = GameOptions(work, *runtime, "");
  options.env["DISPLAY"] = std::nullopt;
  ChildProcess game({GamePath().string()}, options);
  EXPECT_EQ(game.Wait(20s), 255);
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "No display"));
}

TEST(GameStart, XServerThatNeverAnswersIsRefusedWithinSeconds) {
  StandInDisplay silent({});
  ASSERT_TRUE(silent.ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, silent.display()));
  EXPECT_EQ(game.Wait(20s), 255) << "still waiting for the X server's answer";
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "did not answer"));
  EXPECT_GE(silent.connections(), 1);
}

// A busy X server refuses a connection now and then. Refused here: the
// first two connections (the game's own first attempts), or only the second
// (the one SDL makes once the game has got through).
class RefusedConnections : public ::testing::TestWithParam<std::set<int>> {};

TEST_P(RefusedConnections, AreTriedAgainAndTheGameStarts) {
  XvfbServer server;
  ASSERT_TRUE(server.ok());
  StandInDisplay busy({server.display(), GetParam()});
  ASSERT_TRUE(busy.ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, busy.display()));
  XConnection x(server.display());
  ASSERT_TRUE(WaitUntil([&] { return x.FindWindowTitled("ActionDemo").has_value() || !game.Running(); }, 10s));
  const auto window = x.FindWindowTitled("ActionDemo");
  ASSERT_TRUE(window.has_value()) << "the game did not start";
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "trying again") ||
              LogContains(work / "AppLog.txt", "Connecting to the X server at " + busy.display() + ", attempt 1"))
      << "the failed connection is not in the log";
  x.SendDelete(*window);
  EXPECT_EQ(game.Wait(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Busy, RefusedConnections,
                         ::testing::Values(std::set<int>{1, 2}, std::set<int>{2}),
                         [](const auto& info) { return std::string(info.param.count(1) != 0 ? "FirstTwo" : "Second"); });

// Desktops the game cannot draw on (SDL gives no window surface for them):
// refused at start with the true depth, before any window is shown.
class UnusableDepth : public ::testing::TestWithParam<int> {};

TEST_P(UnusableDepth, IsRefusedWithItsDepthNamed) {
  const int depth = GetParam();
  XvfbServer server(1024, 768, depth);
  ASSERT_TRUE(server.ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, server.display()));
  XConnection x(server.display());
  int most_windows = 0;
  std::optional<int> code;
  WaitUntil(
      [&] {
        most_windows = std::max(most_windows, x.CountWindowsTitled("ActionDemo"));
        code = game.Wait(0ms);
        return code.has_value();
      },
      20s);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(most_windows, 0) << "a window was shown";
  const std::string bits = std::to_string(depth) + " bits per pixel";
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "Desktop 1024x768, " + bits));
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "A desktop of " + bits + " cannot be used"));
  EXPECT_FALSE(LogContains(work / "AppLog.txt", "Fatal"));
  const auto lines = LogLines(work / "AppLog.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "\tTotal size:0(0.000kb)  Alloc num:0");
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnusableDepth, ::testing::Values(8, 30),
                         [](const auto& info) { return std::to_string(info.param) + "Bits"; });

TEST(GameStart, DesktopSmallerThan640x480IsFatal) {
  XvfbServer server(320, 240, 24);
  ASSERT_TRUE(server.ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, server.display()));
  EXPECT_EQ(game.Wait(20s), 255);
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "smaller than 640x480"));
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work / "AppLog.txt"));
}

TEST(GameStart, XServerGoingAwayEndsWithMinusOne) {
  auto server = std::make_unique<XvfbServer>();
  ASSERT_TRUE(server->ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, server->display()));
  ASSERT_TRUE(WaitUntil([&] { return LogContains(work / "AppLog.txt", "InitPlatform: done"); }, 10s));
  server->Kill();
  EXPECT_EQ(game.Wait(20s), 255);
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "connection to the X server was lost"));
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work / "AppLog.txt"));
}

// DISPLAY naming the second screen of a server with two: SDL opens the
// window on its first display, screen 0, and logs that screen's desktop;
// the log says so, and the game runs and ends as anywhere else.
TEST(GameOnASecondScreen, LogsWhichScreenTheWindowIsOn) {
  XvfbServer server(1024, 768, 24, {"-screen", "1", "800x600x24"});
  ASSERT_TRUE(server.ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, server.display() + ".1"));
  ASSERT_TRUE(WaitUntil([&] { return LogContains(work / "AppLog.txt", "InitPlatform: done"); }, 10s))
      << ReadFile(work / "AppLog.txt");
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "DISPLAY names screen 1, but the window is on screen 0"))
      << ReadFile(work / "AppLog.txt");
  game.Signal(SIGTERM);
  EXPECT_EQ(game.Wait(10s), 0);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work / "AppLog.txt"));
}

class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, EndsLikeClosingTheWindow) {
  XvfbServer server;
  ASSERT_TRUE(server.ok());
  auto runtime = MakeRuntimeDir();
  TempDir work;
  ChildProcess game({GamePath().string()}, GameOptions(work, *runtime, server.display()));
  XConnection x(server.display());
  ASSERT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return LogContains(work / "AppLog.txt", "InitPlatform: done"); }, 10s));
  game.Signal(GetParam());
  EXPECT_EQ(game.Wait(10s), 0);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work / "AppLog.txt"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

// Started with hang-ups ignored (nohup), the game keeps them ignored.
TEST_F(GameProcess, HangUpIgnoredByItsStarterStaysIgnored) {
  ChildProcess game({"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", GamePath().string()},
                    GameOptions(work_, *runtime_, server_.display()));
  ASSERT_TRUE(WaitUntil([&] { return LogContains(work_ / "AppLog.txt", "InitPlatform: done"); }, 10s));
  game.Signal(SIGHUP);
  EXPECT_FALSE(game.Wait(1s).has_value()) << "a hang-up ended it";
  game.Signal(SIGTERM);
  EXPECT_EQ(game.Wait(10s), 0);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work_ / "AppLog.txt"));
}

// A signal taken while InitPlatform is still at work, before the window
// exists, ends the game as cleanly as one taken later.
TEST_F(GameProcess, EndSignalDuringStartUpEndsLikeClosingTheWindow) {
  ChildProcess game({GamePath().string()}, GameOptions(work_, *runtime_, server_.display()));
  // The log appears as InitPlatform begins: watch for it without pausing.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(work_ / "AppLog.txt") && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(std::filesystem::exists(work_ / "AppLog.txt"));
  game.Signal(SIGTERM);
  EXPECT_EQ(game.Wait(10s), 0);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work_ / "AppLog.txt"));
}

// The game as a shell starts it: `ActionDemo 2>&1 | head -c 1`, so standard
// output and error are a pipe nobody reads after the first byte. Its exit
// code goes to a file.
TEST_F(GameProcess, ClosedPipeOnStandardErrorIsNoHarm) {
  const std::string status = (work_ / "status").string();
  ChildProcess shell({"/bin/sh", "-c", "{ \"$0\"; echo $? > \"$1\"; } 2>&1 | head -c 1 > /dev/null",
                      GamePath().string(), status},
                     GameOptions(work_, *runtime_, server_.display()));
  XConnection x(server_.display());
  ASSERT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s))
      << "exit code " << ReadFile(status);
  x.SendDelete(*x.FindWindowTitled("ActionDemo"));
  ASSERT_TRUE(shell.Wait(10s).has_value());
  EXPECT_EQ(ReadFile(status), "0\n");
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work_ / "AppLog.txt"));
}

// Started with standard input, output and error closed, the descriptors
// the game opens take their numbers; the log's copy for standard error
// must not end up in one of them (the X connection, say).
TEST_F(GameProcess, StartedWithStandardDescriptorsClosed) {
  ChildProcess game({"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", GamePath().string()},
                    GameOptions(work_, *runtime_, server_.display()));
  XConnection x(server_.display());
  ASSERT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo") == 1; }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return LogContains(work_ / "AppLog.txt", "InitPlatform: done"); }, 10s));
  game.Signal(SIGTERM);
  EXPECT_EQ(game.Wait(10s), 0);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work_ / "AppLog.txt"));
  EXPECT_TRUE(WaitUntil([&] { return x.CountWindowsTitled("ActionDemo", false) == 0; }, 5s));
}

// A FIFO put in the log's place while the game runs holds up no write: the
// game ends on a signal at once, its last lines dropped.
TEST_F(GameProcess, LogReplacedByAFifoHoldsNothingUp) {
  ChildProcess game({GamePath().string()}, GameOptions(work_, *runtime_, server_.display()));
  ASSERT_TRUE(WaitUntil([&] { return LogContains(work_ / "AppLog.txt", "InitPlatform: done"); }, 10s));
  std::filesystem::remove(work_ / "AppLog.txt");
  ASSERT_EQ(::mkfifo((work_ / "AppLog.txt").c_str(), 0600), 0);
  game.Signal(SIGTERM);
  EXPECT_EQ(game.Wait(10s), 0);
}

// A fatal failure after start-up, while the upkeep thread waits for the
// call lock the failing call holds: the process ends at once with -1, the
// log complete.
class KitFatalExitDeathTest : public KitOnXvfb {};

TEST_F(KitFatalExitDeathTest, EndsAtOnceWithMinusOneWhileTheUpkeepThreadWaits) {
  UseServer();
  EXPECT_EXIT(
      {
        ::alarm(20);  // a hang ends the child by SIGALRM instead of the exit expected
        if (InitPlatform() != 0) std::_Exit(3);
        kit::CallGuard guard(kit::TheCallLock());
        while (kit::TheCallLock().WaitingThreads() == 0) ::usleep(1000);
        kit::FatalExit("Failure in a test");
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "Fatal: Failure in a test"));
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(work_ / "AppLog.txt"));
}

}  // namespace
