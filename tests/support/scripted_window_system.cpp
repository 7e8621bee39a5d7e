/*
 * Answers a window system's questions from a WindowScript shared with the test, so flags the test
 * changes take effect at the next question. Each wait is counted and then runs the script's
 * callback, or without one makes the window active. Close requests go through SDL's event queue
 * instead.
 */
#include "tests/support/scripted_window_system.h"

#include <SDL.h>

#include "platform/kit_internal.h"

namespace kit {
namespace {

// A script that never makes the window active again cannot hang a test:
// after this many waits the window is made active.
constexpr int kMostWaits = 10'000;

class Scripted final : public WindowSystem {
 public:
  explicit Scripted(std::shared_ptr<WindowScript> script)
      : WindowSystem(kReportsFocus | kPlainFramebuffer), script_(std::move(script)) {}

  void WaitForMessages() override {
    WindowScript& s = *script_;
    const int n = ++s.waits;
    if (s.on_wait) {
      s.on_wait(s);
    } else {
      s.active = true;
    }
    // Checked after the callback, so from wait 10,000 on the window ends up active even if the
    // callback has just cleared the flag.
    if (n >= kMostWaits) s.active = true;
  }

  bool Active(Uint32) override { return script_->active; }
  bool WindowLost() override { return script_->lost; }
  bool MessagesMayBeWaiting() override { return script_->messages_may_wait; }
  bool TakeScreenChange(int*, int*, int*) override {
    ++script_->screen_looks;
    return false;
  }

  // The swap leaves the script's reason empty, so the next call returns an empty string.
  std::string TakeFatalReason() override {
    std::lock_guard lock(script_->mutex);
    std::string fatal;
    fatal.swap(script_->fatal);
    return fatal;
  }

 private:
  std::shared_ptr<WindowScript> script_;
};

}  // namespace

void WindowScript::RequestClose() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  // Without a window the event carries ID 0.
  event.window.windowID = Window() != nullptr ? SDL_GetWindowID(Window()) : 0;
  SDL_PushEvent(&event);
}

WindowSystemMaker ScriptedWindowSystem(std::shared_ptr<WindowScript> script) {
  return [script](const char*) -> std::unique_ptr<WindowSystem> { return std::make_unique<Scripted>(script); };
}

}  // namespace kit
