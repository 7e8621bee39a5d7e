// Pad state and key check (placeholder until the input module lands).
#include "platform/call_lock.h"
#include "platform/kit_internal.h"
#include "platform/platform.h"

namespace kit {
int InitInput() { return 0; }
void EndInput() {}
int RefreshKeyState() { return 0; }
void ReacquireInput() {}
bool InputStarted() { return true; }
void InputHandleEvent(const SDL_Event&) {}
}  // namespace kit

PadState GetPadState(int source) {
  kit::CallGuard guard(kit::TheCallLock());
  kit::WaitWhileInactive();
  return 0;
}

int CheckKey(int code) {
  kit::CallGuard guard(kit::TheCallLock());
  kit::WaitWhileInactive();
  return 0;
}
