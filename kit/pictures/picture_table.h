// The table of loaded tiles behind ImageHandle, for the drawing code and
// for tests, and the loading, reloading and release of pictures.
#pragma once

#include <string>
#include <vector>

#include "draw/tile_form.h"
#include <actionkit.h>

namespace kit {

struct TileRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TileRect&) const = default;
};

// Whether the parameters of a cut make sense before any picture is seen:
// everything positive, and no more tiles than across x down cells.
bool CutParametersValid(int count, int across, int down, int width, int height, std::string* why);

// The tile cut: tile i sits in column i % across and row i / across of a
// grid of width x height cells from the picture's top-left corner, cut back
// to the picture's right and bottom edges. False with a reason when the
// parameters describe no cut, or a tile would lie wholly outside the picture.
bool CutTiles(int picture_width, int picture_height, int count, int across, int down, int width, int height,
              std::vector<TileRect>* tiles, std::string* why);

// The tile `handle` names, in `layout` (converted again on the spot if it
// was made for another layout), or null when the handle names no tile.
// Call under the call lock.
const TileImage* FindTile(ImageHandle handle, PixelLayout layout);

// Whether some LoadImageTiles call ever gave out `handle` (its picture may
// have been released since).
bool HandleEverGiven(ImageHandle handle);

// Number of tiles currently loaded.
std::size_t LoadedTileCount();

// LoadImageTiles' work once the screen's layout is known: reads `file`,
// cuts it and stores the tiles converted for `layout`. 0, or -1 after
// logging why.
int LoadPictureTiles(const char* file, int count, int across, int down, int width, int height, PixelLayout layout,
                     ImageHandle* handles);
// Reloads every loaded picture from its file in `layout`; handles stay valid.
void ReloadPicturesFor(PixelLayout layout);
// Frees every picture; all handles become invalid.
void ReleasePictures();

}  // namespace kit
