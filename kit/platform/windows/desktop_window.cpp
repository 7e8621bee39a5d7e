// The game's window on the Windows desktop; see desktop_window.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <SDL.h>
#include <SDL_main.h>

#include <string>

#include "core/app_log.h"
#include "platform/windows/desktop_window.h"

namespace kit {
namespace {

// A test's stand-in for the system's calls: a setting, not a run's state.
DesktopCalls* g_stand_in = nullptr;

DesktopCalls& Calls() { return g_stand_in != nullptr ? *g_stand_in : SystemDesktopCalls(); }

}  // namespace

bool DesktopSession::Begin(const char* name) {
  LogPrintf("%s\n", DeclarePerMonitorDpiAwareness(Calls()).c_str());
  // SDL's windows driver makes its windows of the class registered here,
  // and counts one more hold on it while its video runs: the style is the
  // one it gives its own class.
  if (!class_registered_) {
    if (SDL_RegisterApp(name, CS_BYTEALIGNCLIENT | CS_OWNDC, ::GetModuleHandleW(nullptr)) != 0) {
      LogPrintf("The window class %s could not be registered: %s\n", name, SDL_GetError());
      return false;
    }
    class_registered_ = true;
  }
  return true;
}

DesktopSession::~DesktopSession() {
  if (class_registered_) SDL_UnregisterApp();
}

DesktopWindow::DesktopWindow(WindowHandle window) : window_(window) {
  TurnInputMethodOff(Calls(), window_);
  LogPrintf("%s\n", DescribeWindowDpiAwareness(Calls(), window_).c_str());
}

DesktopWindow::~DesktopWindow() { TurnInputMethodOn(Calls(), window_); }

void DesktopWindow::FocusGained() { TurnInputMethodOff(Calls(), window_); }

bool DesktopWindow::WaitForVerticalBlank(std::int64_t refresh_ns) {
  if (!vblank_ || vblank_refresh_ns_ != refresh_ns) {
    vblank_.emplace(Calls());
    vblank_refresh_ns_ = refresh_ns;
    LogPrintf("%s\n", vblank_->Choose(refresh_ns).c_str());
  }
  std::string given_up;
  if (vblank_->Wait(&given_up)) return true;
  if (!given_up.empty()) LogPrintf("%s\n", given_up.c_str());
  return false;
}

void SetDesktopCallsForTesting(DesktopCalls* calls) { g_stand_in = calls; }

}  // namespace kit
