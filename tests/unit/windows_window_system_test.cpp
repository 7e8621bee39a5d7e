// The Windows window system and the step before SDL's video starts, as the
// platform's table makes them, with a stand-in for the system's calls
// (tests/support): the window class named after the program from before
// SDL's video starts, DPI awareness declared then, the input method off
// once the window exists and whenever it gains the focus and on again
// before it is destroyed, and the vertical-blank wait chosen with the first
// frame.
//
// No window of the system's is made here: the test announces a made-up
// handle as Attach does with the real window's, and sends the window's
// messages as SDL passes them on.
#include <windows.h>

#include <SDL_syswm.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/windows_stand_in_desktop.h"
#include "platform/window_system.h"
#include "platform/windows/desktop_window.h"

namespace {

using namespace std::chrono_literals;
using testing_support::StandInDesktop;

constexpr kit::WindowHandle kWindow = 4242;
constexpr std::int64_t kPeriod = 1'000'000'000 / 60;

bool ClassRegistered(const wchar_t* name) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), name, &info) != FALSE;
}

SDL_SysWMmsg Message(UINT message) {
  SDL_SysWMmsg m{};
  SDL_VERSION(&m.version);
  m.subsystem = SDL_SYSWM_WINDOWS;
  m.msg.win.hwnd = reinterpret_cast<HWND>(kWindow);
  m.msg.win.msg = message;
  return m;
}

class WindowsWindowSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_.accepted = {kit::DpiAwarenessRequest::kPerMonitorV2};
    kit::SetDesktopCallsForTesting(&desktop_);
  }
  void TearDown() override {
    kit::SetDesktopCallsForTesting(nullptr);
    SDL_ResetHint(SDL_HINT_APP_NAME);
  }

  StandInDesktop desktop_;
};

TEST_F(WindowsWindowSystem, ClassDpiAndInputMethodInOrderOnTheWindow) {
  SDL_SetHint(SDL_HINT_APP_NAME, "SomeProgram");
  ASSERT_FALSE(ClassRegistered(L"SomeProgram"));
  std::unique_ptr<kit::VideoPreflight> preflight = kit::MakeVideoPreflight();
  ASSERT_NE(preflight, nullptr);
  ASSERT_EQ(preflight->Reach(1s), kit::VideoPreflight::Result::kReady);
  EXPECT_TRUE(ClassRegistered(L"SomeProgram")) << "no window class named after the program before SDL's video";

  std::unique_ptr<kit::WindowSystem> system = kit::ChooseWindowSystem("windows");
  ASSERT_TRUE(kit::AttachWindowsWindowSystem(*system, kWindow));
  system->NoteSystemMessage(Message(WM_SETFOCUS));
  system->NoteSystemMessage(Message(WM_KILLFOCUS));
  system->NoteSystemMessage(Message(WM_SETFOCUS));
  system->Detach();
  system.reset();
  preflight.reset();
  EXPECT_FALSE(ClassRegistered(L"SomeProgram")) << "the class outlived the start of a video that never took it";

  const std::vector<std::string> expected{
      "GetThreadDpiAwarenessContext",       "SetProcessDpiAwarenessContext(V2)",
      "ImmAssociateContextEx(4242, 0)",     "GetWindowDpiAwarenessContext(4242)",
      "ImmAssociateContextEx(4242, 0)",     "ImmAssociateContextEx(4242, 0)",
      "ImmAssociateContextEx(4242, IACE_DEFAULT)",
  };
  EXPECT_EQ(desktop_.calls, expected);
}

// The first frame's wait chooses DwmFlush (composition on, flushes that
// wait), then each frame flushes once; once a flush fails the caller's
// timer takes over for good.
TEST_F(WindowsWindowSystem, WaitsOnDwmFlushUntilItFails) {
  std::unique_ptr<kit::WindowSystem> system = kit::ChooseWindowSystem("windows");
  ASSERT_TRUE(kit::AttachWindowsWindowSystem(*system, kWindow));
  EXPECT_TRUE(system->WaitForVerticalBlank(kPeriod));
  EXPECT_EQ(desktop_.flushes, kit::VerticalBlankWait::kProbeFlushes + 1);
  EXPECT_TRUE(system->WaitForVerticalBlank(kPeriod));
  EXPECT_EQ(desktop_.flushes, kit::VerticalBlankWait::kProbeFlushes + 2) << "not one flush per frame";
  desktop_.flush_fails = true;
  EXPECT_FALSE(system->WaitForVerticalBlank(kPeriod));
  EXPECT_FALSE(system->WaitForVerticalBlank(kPeriod));
  EXPECT_EQ(desktop_.flushes, kit::VerticalBlankWait::kProbeFlushes + 3) << "flushed again after it failed";
  system->Detach();
}

}  // namespace
