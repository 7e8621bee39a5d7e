// Drawing a tile and a rectangle on the selected draw target (DrawImage
// and DrawRect of the public face). The pixel work is in draw_blit.cpp;
// this file finds the target and the tile.
#include <utility>

#include "core/refusals.h"
#include "draw/draw.h"
#include "pictures/picture_table.h"
#include "platform/kit_internal.h"
#include <actionkit.h>

namespace kit {

int ChooseDrawTarget(int target) {
  if (!PlatformStarted()) return RefuseBeforeStart("SetDrawTarget");
  if (target != kDrawTargetBackBuffer && target != kDrawTargetFrontBuffer) {
    LogRefusal(Refusal::kUnknownDrawTarget,
               "SetDrawTarget: %d is no draw target (-2 is the back buffer, -4 the window)", target);
    return -1;
  }
  SelectDrawTarget(target);
  return 0;
}

int DrawTileAt(int x, int y, ImageHandle handle, int flag) {
  const TileImage* tile = FindTile(handle, ScreenLayout());
  if (tile == nullptr) {
    if (HandleEverGiven(handle)) {
      LogRefusal(Refusal::kHandleReleased, "DrawImage: handle %d names a picture released by EndPlatform", handle);
    } else {
      LogRefusal(Refusal::kHandleNeverGiven, "DrawImage: handle %d was never given by LoadImageTiles", handle);
    }
    return -1;
  }
  if (RecordOnBackBuffer()) {
    RecordTile(x, y, handle, *tile, flag != 0);
    return 0;
  }
  Surface* target = CurrentDrawTarget();
  if (target == nullptr) return -1;
  DrawTile(*target, x, y, *tile, flag != 0);
  return 0;
}

namespace {

// A filled rectangle, on the back buffer recorded, elsewhere drawn.
void Fill(Surface* target, int x1, int y1, int x2, int y2, ColorValue color) {
  if (target == nullptr) {
    RecordRect(x1, y1, x2, y2, color);
  } else {
    FillRect(*target, x1, y1, x2, y2, color);
  }
}

}  // namespace

int DrawRectangle(int x1, int y1, int x2, int y2, ColorValue color, int fill) {
  Surface* target = nullptr;
  if (!RecordOnBackBuffer()) {
    target = CurrentDrawTarget();
    if (target == nullptr) return -1;
  }
  if (fill != 0) {
    Fill(target, x1, y1, x2, y2, color);
    return 0;
  }
  // Unfilled: the one-pixel border of the same rectangle.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x1 >= x2 || y1 >= y2) return 0;
  Fill(target, x1, y1, x2, y1 + 1, color);
  Fill(target, x1, y2 - 1, x2, y2, color);
  Fill(target, x1, y1, x1 + 1, y2, color);
  Fill(target, x2 - 1, y1, x2, y2, color);
  return 0;
}

}  // namespace kit
