// The platform's own behaviour across a run: paced presentation, what
// EndPlatform gives back, and the window surface it draws in.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "input/pad_state.h"
#include "platform/kit_state.h"
#include "pictures/picture_table.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

class PlatformLifecycle : public ::testing::Test {
 protected:
  void TearDown() override { EndPlatform(); }

  // The display's refresh period as the kit reads it: 60 Hz where SDL reports none.
  static nanoseconds RefreshPeriod() {
    SDL_DisplayMode mode{};
    const bool known = SDL_GetWindowDisplayMode(kit::Window(), &mode) == 0 && mode.refresh_rate > 0;
    const int hz = known ? mode.refresh_rate : 60;
    return nanoseconds(1'000'000'000 / hz);
  }

  testing_support::OffscreenKitFolders folders_;
};

TEST_F(PlatformLifecycle, PacedFramesKeepToTheRefreshPeriodAndTheFirstIsShownAtOnce) {
  // Lower bounds only, which a busy machine cannot break: a frame may be
  // late, never early. The first frame of a start waits for nothing; a wait
  // would cost it a whole period on every start, so the quickest of a few
  // starts tells the two apart however loaded the machine is.
  constexpr int kStarts = 5;
  constexpr int kFrames = 20;
  nanoseconds quickest_first = nanoseconds::max();
  nanoseconds all_frames{};
  for (int start = 0; start < kStarts; ++start) {
    ASSERT_EQ(InitPlatform(), 0);
    kit::SetPresentPacing(true);
    const auto begin = Clock::now();
    ASSERT_EQ(PresentFrame(), 0);
    quickest_first = std::min(quickest_first, Clock::now() - begin);
    if (start + 1 < kStarts) {
      EndPlatform();
      continue;
    }
    // Each later frame waits for the next vertical blank on the grid the
    // first one started.
    for (int frame = 1; frame < kFrames; ++frame) ASSERT_EQ(PresentFrame(), 0);
    all_frames = Clock::now() - begin;
  }
  const nanoseconds period = RefreshPeriod();
  EXPECT_LT(quickest_first, period / 2) << "the first frame of a start waited";
  EXPECT_GE(all_frames, (kFrames - 1) * period - std::chrono::milliseconds(1))
      << kFrames << " paced frames took less than " << kFrames - 1 << " refresh periods";
}

// SDL's state is gone once EndPlatform has quit SDL; this watch looks at it
// while the kit's window is being closed, the last moment it can be seen.
struct SeenAtClose {
  bool window_event = false;
  bool screen_saver_enabled = false;
  bool text_input_active = false;
};

int WatchTheClose(void* data, SDL_Event* event) {
  if (event->type == SDL_WINDOWEVENT) {
    auto* seen = static_cast<SeenAtClose*>(data);
    seen->window_event = true;
    seen->screen_saver_enabled = SDL_IsScreenSaverEnabled() == SDL_TRUE;
    seen->text_input_active = SDL_IsTextInputActive() == SDL_TRUE;
  }
  return 1;
}

TEST_F(PlatformLifecycle, EndPlatformGivesBackTheFolderTheScreenSaverAndTheInputMethod) {
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_FALSE(SDL_IsScreenSaverEnabled()) << "the screen saver is off while the game runs";
  ASSERT_FALSE(SDL_IsTextInputActive()) << "no input method while the game runs";
  // The game moves to another folder while it runs.
  TempDir elsewhere;
  ASSERT_EQ(::chdir(elsewhere.path().string().c_str()), 0);
  SeenAtClose seen;
  SDL_AddEventWatch(WatchTheClose, &seen);  // SDL_Quit drops it

  ASSERT_EQ(EndPlatform(), 0);
  EXPECT_EQ(std::filesystem::current_path(), folders_.work()) << "the working folder of the start is not back";
  ASSERT_TRUE(seen.window_event) << "no window event while the window was closed";
  EXPECT_TRUE(seen.screen_saver_enabled) << "the screen saver was not given back";
  EXPECT_TRUE(seen.text_input_active) << "the input method was not given back";
}

TEST_F(PlatformLifecycle, DrawsInSdlsPlainWindowSurface) {
  // Not one SDL backs with an OpenGL texture, which costs several times
  // more CPU a frame where OpenGL is emulated; SDL then keeps a renderer
  // for the window.
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_NE(kit::Window(), nullptr);
  ASSERT_NE(SDL_GetWindowSurface(kit::Window()), nullptr);
  EXPECT_EQ(SDL_GetRenderer(kit::Window()), nullptr);
}

// What a test leaves behind, the next one does not find: kit::ResetKit (run
// after every test) puts back what a run and the calls around it changed.
TEST_F(PlatformLifecycle, ResetKitLeavesNothingOfTheRunBefore) {
  std::filesystem::copy_file(SourceDir() / "assets" / "haikei_white.bmp", folders_.work() / "haikei_white.bmp");
  kit::SetRefreshRateQuery([](int) { return 30; });
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_EQ(kit::FramePeriodNs(), 1'000'000'000 / 30);
  ASSERT_EQ(EndPlatform(), 0);
  EXPECT_EQ(kit::FramePeriodNs(), 1'000'000'000 / 60) << "the run's refresh period outlived it";
  // The log, a run without a window with its input started, and a picture
  // of their own, without the platform.
  ASSERT_TRUE(kit::LogStart(folders_.work().string()));
  kit::UseScriptedDevices();
  kit::MakeRunWithoutWindow();
  ASSERT_EQ(kit::InitInput(), 0);
  ImageHandle handle = 0;
  ASSERT_EQ(kit::LoadPictureTiles("haikei_white.bmp", 1, 1, 1, 640, 480, kit::PixelLayout::kXrgb8888, &handle), 0);
  ASSERT_EQ(ProcessMessage(), -1) << "the pump answers -1 after EndPlatform";

  kit::ResetKit();
  EXPECT_EQ(ProcessMessage(), -1) << "before a start the pump answers -1";
  EXPECT_FALSE(kit::InputStarted());
  EXPECT_EQ(kit::TheKit(), nullptr) << "the run without a window stayed";
  EXPECT_EQ(kit::LoadedTileCount(), 0u) << "a picture stayed loaded";
  EXPECT_FALSE(kit::LogActive()) << "the log stayed open";
  // And the next run starts as the first did, on the refresh rate SDL reports.
  ASSERT_EQ(InitPlatform(), 0);
  EXPECT_EQ(kit::FramePeriodNs(), RefreshPeriod().count());
}

}  // namespace
