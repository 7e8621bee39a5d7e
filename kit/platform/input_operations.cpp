// What GetPadState and CheckKey do, and the input module's host: the window
// layer starts the input module in InitPlatform (InitInput) and refuses
// reads before it; the input module does the rest.
#include "input/pad_state.h"
#include "input/sdl_devices.h"
#include "platform/kit_settings.h"
#include "platform/kit_state.h"
#include "platform/kit_internal.h"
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

InputModule* RunInput() {
  Kit* kit = TheKit();
  return kit != nullptr ? &kit->input : nullptr;
}

}  // namespace

std::shared_ptr<InputDevices> InputDevicesForRun() {
  const std::shared_ptr<InputDevices>& chosen = Settings().input_devices;
  return chosen ? chosen : std::shared_ptr<InputDevices>(MakeSdlDevices());
}

int InitInput() {
  InputModule* input = RunInput();
  if (input == nullptr) return -1;
  const char* fatal_step = nullptr;
  const int result = input->Start(Host(), &fatal_step);
  if (result == kInputFatal) FatalExit(fatal_step);
  return result;
}

void EndInput() {
  if (InputModule* input = RunInput()) input->End();
}

bool InputStarted() {
  const InputModule* input = RunInput();
  return input != nullptr && input->Started();
}

int RefreshKeyState() {
  InputModule* input = RunInput();
  return input != nullptr ? input->RefreshKeyState() : 0;
}

void ReacquireInput() {
  if (InputModule* input = RunInput()) input->Reacquire();
}

void TakeInputNotice(const InputNotice& notice) {
  if (InputModule* input = RunInput()) input->TakeNotice(notice);
}

PadState PadStateOf(int source) {
  InputModule* input = RunInput();
  PadState bits = 0;
  if (input != nullptr && input->ReadPadStateIfStarted(source, &bits)) return bits;
  // Input is started by InitPlatform only: a device opened with no window
  // to host it would miss the platform's start-up and its log.
  if (!PlatformClosing() || input == nullptr) return RefuseBeforeStart("GetPadState");
  return input->ReadPadState(source);
}

int KeyHeld(int code) {
  InputModule* input = RunInput();
  if (input == nullptr || (!input->Started() && !PlatformClosing())) return RefuseBeforeStart("CheckKey");
  return input->ReadKey(code);
}

}  // namespace kit
