// The game's window on the Windows desktop; see desktop_window.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <SDL.h>
#include <SDL_main.h>

#include <optional>
#include <string>

#include "core/app_log.h"
#include "video/windows/desktop_window.h"

namespace kit {
namespace {

struct DesktopState {
  DesktopCalls* stand_in = nullptr;
  bool class_registered = false;
  WindowHandle window = 0;
  std::optional<VerticalBlankWait> vblank;
  // Means something only while `vblank` holds a value, so resetting `vblank` alone is enough to
  // force a new choice.
  std::int64_t vblank_refresh_ns = 0;
};

DesktopState& State() {
  static DesktopState state;
  return state;
}

DesktopCalls& Calls() {
  DesktopState& s = State();
  return s.stand_in != nullptr ? *s.stand_in : SystemDesktopCalls();
}

}  // namespace

bool BeginWindowsDesktop(const char* name) {
  DesktopState& s = State();
  LogPrintf("%s\n", DeclarePerMonitorDpiAwareness(Calls()).c_str());
  // SDL's windows driver makes its windows of the class registered here,
  // and counts one more hold on it while its video runs: the style is the
  // one it gives its own class.
  if (!s.class_registered) {
    if (SDL_RegisterApp(name, CS_BYTEALIGNCLIENT | CS_OWNDC, ::GetModuleHandleW(nullptr)) != 0) {
      LogPrintf("The window class %s could not be registered: %s\n", name, SDL_GetError());
      return false;
    }
    // Set only on success: a repeated call takes no second hold, and EndWindowsDesktop releases
    // nothing after a failure.
    s.class_registered = true;
  }
  return true;
}

void WindowsWindowMade(WindowHandle window) {
  DesktopState& s = State();
  s.window = window;
  TurnInputMethodOff(Calls(), window);
  LogPrintf("%s\n", DescribeWindowDpiAwareness(Calls(), window).c_str());
}

void WindowsFocusGained() { TurnInputMethodOff(Calls(), State().window); }

void ChooseWindowsVerticalBlank(std::int64_t refresh_ns) {
  DesktopState& s = State();
  // With 16666667 ns already chosen, the same period returns here; 6944444 ns replaces the wait.
  if (s.window == 0 || (s.vblank && s.vblank_refresh_ns == refresh_ns)) return;
  s.vblank.emplace(Calls());
  s.vblank_refresh_ns = refresh_ns;
  LogPrintf("%s\n", s.vblank->Choose(refresh_ns).c_str());
}

bool WaitForWindowsVerticalBlank() {
  DesktopState& s = State();
  if (!s.vblank) return false;
  std::string given_up;
  if (s.vblank->Wait(&given_up)) return true;
  if (!given_up.empty()) LogPrintf("%s\n", given_up.c_str());
  return false;
}

void WindowsWindowClosing() {
  DesktopState& s = State();
  // Needs the handle, so it comes before the handle is zeroed.
  TurnInputMethodOn(Calls(), s.window);
  s.window = 0;
  s.vblank.reset();
}

void EndWindowsDesktop() {
  DesktopState& s = State();
  if (s.class_registered) SDL_UnregisterApp();
  s.class_registered = false;
}

void SetDesktopCallsForTesting(DesktopCalls* calls) {
  DesktopState& s = State();
  s.stand_in = calls;
  // The old wait was built from the previous calls; the next choice builds one from the new ones,
  // even for an unchanged period.
  s.vblank.reset();
}

}  // namespace kit
