// The draw target's choice (SetDrawTarget), and the drawing operations
// that do more than make their command (DrawImage finds the tile, DrawRect
// makes an outline of four fills). Each command goes to DrawOnTarget; the
// pixel work is in draw/.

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
  return DrawOnTarget(DrawCommand::Tile(x, y, handle, *tile, flag != 0));
}

int DrawRectangle(int x1, int y1, int x2, int y2, ColorValue color, int fill) {
  const DrawCommand whole = DrawCommand::Rect(x1, y1, x2, y2, color);
  // Filled, or empty: then it draws nothing, and says whether there was a
  // target to draw on.
  if (fill != 0 || whole.bounds.Empty()) return DrawOnTarget(whole);
  // Unfilled: the one-pixel border, as four fills.
  const int left = whole.x, top = whole.y, right = whole.x1, bottom = whole.y1;
  for (const DrawCommand& side : {DrawCommand::Rect(left, top, right, top + 1, color),
                                  DrawCommand::Rect(left, bottom - 1, right, bottom, color),
                                  DrawCommand::Rect(left, top, left + 1, bottom, color),
                                  DrawCommand::Rect(right - 1, top, right, bottom, color)}) {
    if (DrawOnTarget(side) != 0) return -1;
  }
  return 0;
}

}  // namespace kit
