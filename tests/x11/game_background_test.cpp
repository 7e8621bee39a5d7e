// The game stopped in the background on a real X server: while another
// window has the focus no frame is drawn, and closing the window then ends
// the game without drawing another one.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "game/action_demo.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST(GameInBackground, ClosedWhileStoppedEndsWithoutAnotherFrame) {
  XvfbServer server;
  ASSERT_TRUE(server.ok());
  ScopedEnv display("DISPLAY", server.display());
  ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
  TempDir work;
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    std::filesystem::copy_file(SourceDir() / "assets" / name, work / name);
  }
  ScopedChdir cwd(work.path());
  kit::ScriptedDevices* devices = kit::UseScriptedDevices();
  kit::SetPresentPacing(false);

  std::atomic<int> frames = 0;
  std::atomic<bool> closing = false;
  std::atomic<int> frames_after_close = 0;
  kit::SetFrameObserver([&](const kit::Surface&) {
    ++frames;
    if (closing) ++frames_after_close;
    devices->AdvanceClock(1);
  });

  std::thread driver_thread([&] {
    XConnection x(server.display());
    std::optional<Window> game;
    ASSERT_TRUE(WaitUntil([&] { return (game = x.FindWindowTitled("ActionDemo")).has_value(); }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return frames > 10; }, 10s));
    x.Focus(x.MakeOtherWindow());
    // Stopped: the frame count stands still.
    int seen = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
          const int now = frames;
          std::this_thread::sleep_for(300ms);
          const bool still = now == frames && now == seen;
          seen = now;
          return still;
        },
        10s));
    closing = true;
    x.SendDelete(*game);
  });

  EXPECT_EQ(GameMain(), 0);
  driver_thread.join();
  kit::SetFrameObserver({});
  kit::SetPresentPacing(true);
  kit::UseSdlDevices();
  EXPECT_TRUE(closing);
  EXPECT_EQ(frames_after_close, 0);
  EXPECT_TRUE(LogContains(work / "AppLog.txt", "Total size:0(0.000kb)  Alloc num:0"));
}

}  // namespace
