// What GetPadState and CheckKey do, and the input module's host: the window
// layer starts the input module in InitPlatform (InitInput) and refuses
// reads before it; the input module does the rest.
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

PadState PadStateOf(int source) {
  PadState bits = 0;
  if (ReadPadStateIfStarted(source, &bits)) return bits;
  // Input is started by InitPlatform only: a device opened with no window
  // to host it would miss the platform's start-up and its log.
  if (!PlatformClosing()) return RefuseBeforeStart("GetPadState");
  return ReadPadState(source);
}

int KeyHeld(int code) {
  if (!InputStarted() && !PlatformClosing()) return RefuseBeforeStart("CheckKey");
  return ReadKey(code);
}

}  // namespace kit
