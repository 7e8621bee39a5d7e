// Loaded pictures and their handles (placeholder until the loader lands).
#include "platform/call_lock.h"
#include "platform/kit_internal.h"
#include "platform/platform.h"

namespace kit {
void ReloadPictures() {}
void ReleasePictures() {}
}  // namespace kit

int LoadImageTiles(const char* file, int count, int across, int down, int width, int height, ImageHandle* handles) {
  kit::CallGuard guard(kit::TheCallLock());
  kit::WaitWhileInactive();
  return -1;
}
