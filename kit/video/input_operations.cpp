// GetPadState and CheckKey, and the input module's host: the window layer
// takes the call lock, runs the inactive-window wait and starts the input
// module when needed; the input module does the rest.
#include "core/call_lock.h"
#include "input/pad_state.h"
#include "video/kit_internal.h"
#include <actionkit.h>

namespace kit {
namespace {

class WindowHost final : public InputHost {
 public:
  // The input module on its own (its tests, with no window) pumps nothing;
  // ProcessMessage would refuse it as a call before InitPlatform.
  int PumpOnce() override { return PlatformStarted() || PlatformEnded() ? ProcessMessage() : 0; }
  bool OnWindowThread() override { return kit::OnWindowThread(); }
  void RaiseWindow() override {
    if (SDL_Window* window = Window()) SDL_RaiseWindow(window);
  }
};

WindowHost& Host() {
  static WindowHost host;
  return host;
}

}  // namespace

int InitInput() {
  const char* fatal_step = nullptr;
  const int result = StartInput(Host(), &fatal_step);
  if (result == kInputFatal) FatalExit(fatal_step);
  return result;
}

}  // namespace kit

PadState GetPadState(int source) {
  kit::CallGuard guard(kit::TheCallLock());
  kit::WaitWhileInactive();
  PadState bits = 0;
  if (kit::ReadPadStateIfStarted(source, &bits)) return bits;
  // Input is started by InitPlatform only: a device opened with no window
  // to host it would miss the platform's start-up and its log.
  if (!kit::PlatformClosing()) return kit::RefuseBeforeStart("GetPadState");
  return kit::ReadPadState(source);
}

int CheckKey(int code) {
  kit::CallGuard guard(kit::TheCallLock());
  kit::WaitWhileInactive();
  if (!kit::InputStarted() && !kit::PlatformClosing()) return kit::RefuseBeforeStart("CheckKey");
  return kit::ReadKey(code);
}
