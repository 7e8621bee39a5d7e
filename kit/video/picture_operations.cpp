// LoadImageTiles and the reload after a display change: the window layer
// takes the call lock, runs the inactive-window wait and gives the picture
// table the screen's layout.
#include "core/call_lock.h"
#include "pictures/picture_table.h"
#include "video/kit_internal.h"
#include <actionkit.h>

namespace kit {

void ReloadPictures() {
  ReloadPicturesFor(ScreenLayout());
  PicturesChanged();
}

}  // namespace kit

int LoadImageTiles(const char* file, int count, int across, int down, int width, int height, ImageHandle* handles) {
  kit::CallGuard guard(kit::TheCallLock());
  kit::WaitWhileInactive();
  return kit::LoadPictureTiles(file, count, across, down, width, height, kit::ScreenLayout(), handles);
}
