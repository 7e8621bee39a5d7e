// Drawing operations on the selected draw target.
#include <cstring>

#include "platform/call_lock.h"
#include "platform/kit_internal.h"
#include "platform/platform.h"

using namespace kit;

// Returns -1 for a target other than the two known ones and leaves the selection as it was; the
// value is checked only after the wait.
int SetDrawTarget(int target) {
  CallGuard guard(TheCallLock());
  WaitWhileInactive();
  if (target != kDrawTargetBackBuffer && target != kDrawTargetFrontBuffer) return -1;
  SelectDrawTarget(target);
  return 0;
}

int ClearDrawTarget() {
  CallGuard guard(TheCallLock());
  WaitWhileInactive();
  Surface* target = CurrentDrawTarget();
  if (target == nullptr) return -1;
  const auto row_bytes = static_cast<std::size_t>(target->width) * BytesPerPixel(target->layout);
  // Cleared row by row, and only the width's own bytes of each, so nothing is assumed about how
  // far apart rows lie.
  for (int y = 0; y < target->height; ++y) std::memset(target->Row<std::uint8_t>(y), 0, row_bytes);
  return 0;
}

// Takes no call lock; the value is packed for the layout the screen has at this call.
ColorValue MakeColor(int r, int g, int b) { return PackColor(ScreenLayout(), r, g, b); }

int DrawImage(int x, int y, ImageHandle handle, int flag) {
  CallGuard guard(TheCallLock());
  WaitWhileInactive();
  return -1;
}

int DrawRect(int x1, int y1, int x2, int y2, ColorValue color, int fill) {
  CallGuard guard(TheCallLock());
  WaitWhileInactive();
  return -1;
}
