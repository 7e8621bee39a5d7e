// The Windows window system beside SDL's windows driver, and the step
// before SDL's video starts: the game's window on the desktop
// (desktop_window.h) hooked into the platform layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <SDL_syswm.h>

#include <optional>

#include "platform/window_system.h"
#include "platform/windows/desktop_window.h"

namespace kit {
namespace {

class WindowsWindowSystem final : public WindowSystem {
 public:
  using WindowSystem::WindowSystem;

  void Attach(SDL_Window* window, PixelLayout) override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WINDOWS) {
      AttachTo(reinterpret_cast<WindowHandle>(info.info.win.window));
    }
  }
  void AttachTo(WindowHandle window) { window_.emplace(window); }

  void Detach() override { window_.reset(); }

  bool WaitForVerticalBlank(std::int64_t period_ns) override {
    return window_ && window_->WaitForVerticalBlank(period_ns);
  }

  // SDL passes on every message of its window procedure, the focus among
  // them (sent, never queued, so seen only here).
  void NoteSystemMessage(const SDL_SysWMmsg& message) override {
    if (window_ && message.subsystem == SDL_SYSWM_WINDOWS && message.msg.win.msg == WM_SETFOCUS) {
      window_->FocusGained();
    }
  }

 private:
  std::optional<DesktopWindow> window_;  // while attached
};

// Declares DPI awareness and registers the window class, named after the
// program (SDL's application name), before SDL's video starts: SDL makes
// its windows of that class. At the preflight's end, once SDL's video has
// started (or not), the class is handed to SDL's count, so SDL unregisters
// it when its video stops, after the window is gone; where SDL's video did
// not start on the windows driver, it goes at once.
class WindowsPreflight final : public VideoPreflight {
 public:
  Result Reach(std::chrono::milliseconds) override {
    const char* name = SDL_GetHint(SDL_HINT_APP_NAME);
    return desktop_.Begin(name != nullptr && name[0] != '\0' ? name : "ActionDemo") ? Result::kReady
                                                                                   : Result::kNoDisplay;
  }
  int ScreenDepth() const override { return 0; }
  void NoteMissed(const char*) override {}

 private:
  DesktopSession desktop_;
};

}  // namespace

std::unique_ptr<WindowSystem> MakeWindowsWindowSystem(unsigned flags) {
  return std::make_unique<WindowsWindowSystem>(flags);
}

std::unique_ptr<VideoPreflight> MakeWindowsPreflight() { return std::make_unique<WindowsPreflight>(); }

bool AttachWindowsWindowSystem(WindowSystem& system, WindowHandle window) {
  auto* windows = dynamic_cast<WindowsWindowSystem*>(&system);
  if (windows == nullptr) return false;
  windows->AttachTo(window);
  return true;
}

}  // namespace kit
