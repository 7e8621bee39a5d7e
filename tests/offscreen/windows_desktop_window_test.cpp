// The game's window on the Windows desktop as the window layer drives it,
// with a stand-in for the system's calls (tests/support): the window class
// registered from InitPlatform to EndPlatform, DPI awareness declared at
// start, the input method off once the window exists and whenever it gains
// the focus and on again before it is destroyed, and PresentFrame waiting
// on the real vertical blank while it waits, on the timer once it fails.
//
// SDL's offscreen driver makes no window of the system's, so the test
// announces one (a made-up handle) as the start-up does for the windows
// driver; the calls on it are what is checked.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/windows_stand_in_desktop.h"
#include "video/kit_internal.h"
#include "video/windows/desktop_window.h"

namespace {

using namespace testing_support;

constexpr kit::WindowHandle kWindow = 4242;

bool ClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), L"ActionDemo", &info) != FALSE;
}

class WindowsDesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_.accepted = {kit::DpiAwarenessRequest::kPerMonitorV2};
    kit::SetDesktopCallsForTesting(&desktop_);
  }
  void TearDown() override {
    EndPlatform();
    kit::SetDesktopCallsForTesting(nullptr);
  }

  void FocusGained() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    event.window.windowID = SDL_GetWindowID(kit::Window());
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_EQ(ProcessMessage(), 0);
  }

  StandInDesktop desktop_;
  TempDir work_;
  ScopedChdir cwd_{work_.path()};
};

TEST_F(WindowsDesktopWindow, ClassDpiAndInputMethodInOrderOnTheWindow) {
  ASSERT_FALSE(ClassRegistered());
  ASSERT_EQ(InitPlatform(), 0);
  EXPECT_TRUE(ClassRegistered()) << "no window class ActionDemo while the platform runs";
  kit::WindowsWindowMade(kWindow);
  FocusGained();
  FocusGained();
  EndPlatform();
  EXPECT_FALSE(ClassRegistered()) << "the window class outlived EndPlatform";
  const std::vector<std::string> expected{
      "GetThreadDpiAwarenessContext",       "SetProcessDpiAwarenessContext(V2)",
      "ImmAssociateContextEx(4242, 0)",     "GetWindowDpiAwarenessContext(4242)",
      "ImmAssociateContextEx(4242, 0)",     "ImmAssociateContextEx(4242, 0)",
      "ImmAssociateContextEx(4242, IACE_DEFAULT)",
  };
  EXPECT_EQ(desktop_.calls, expected);
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "DPI awareness: per-monitor, through SetProcessDpiAwarenessContext"));
}

TEST_F(WindowsDesktopWindow, PresentFrameWaitsOnTheRealVerticalBlankUntilItFails) {
  ASSERT_EQ(InitPlatform(), 0);
  kit::WindowsWindowMade(kWindow);
  kit::ChooseWindowsVerticalBlank(kit::FramePeriodNs());
  ASSERT_TRUE(LogContains(work_ / "AppLog.txt", "Vertical blank: DwmFlush, at the desktop's composition"));
  int flushes = desktop_.flushes;
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(desktop_.flushes - flushes, 3) << "not one flush per frame";

  desktop_.flush_fails = true;
  flushes = desktop_.flushes;
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(desktop_.flushes - flushes, 1) << "flushed again after it failed";
  EXPECT_TRUE(LogContains(work_ / "AppLog.txt", "DwmFlush failed; frames are paced by the timer from now on"));
}

}  // namespace
