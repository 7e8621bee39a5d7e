// Loaded pictures and their handles.
//
// Each successful LoadImageTiles call leaves one load record (the file,
// resolved against the working directory of that moment, and the cut) and
// one entry per tile. An entry keeps its tile's decoded RGBA next to the
// converted form, so a tile can be rebuilt for a new screen layout even if
// its file has gone since. Handles count up from 1 for the life of the
// process and are never reused, so a stale handle never names a new tile.
#include "pictures/picture_table.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <map>

#include "core/call_lock.h"
#include "os/os.h"
#include "pictures/picture_decode.h"

namespace kit {
namespace {

struct TileEntry {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  TrackedArray<std::uint8_t> rgba;  // the tile's own pixels, width * 4 bytes a row
  TileImage image;
};

struct LoadRecord {
  std::string name;  // as passed, for log lines
  std::string path;  // resolved when loaded, for reloading
  int count, across, down, width, height;
  std::vector<ImageHandle> handles;
};

struct PictureTable {
  std::map<ImageHandle, TileEntry> tiles;
  std::vector<LoadRecord> loads;
  ImageHandle next_handle = 1;
};

// Never destroyed: its tiles' tracked blocks would otherwise be freed at
// exit into a block table that may be gone by then.
PictureTable& Table() {
  static auto* table = new PictureTable;
  return *table;
}

std::string ResolvePath(const std::string& name) {
  if (IsAbsolutePath(name)) return name;
  const std::string cwd = CurrentDirectory();
  if (cwd.empty()) return name;
  return cwd + "/" + name;
}

// Copies the tiles out of `picture` into entries converted for `layout`.
// A single tile that is the whole picture takes its pixels over instead.
bool MakeEntries(DecodedPicture& picture, const std::vector<TileRect>& rects, PixelLayout layout,
                 std::vector<TileEntry>* entries) {
  const bool whole = rects.size() == 1 && rects[0] == TileRect{0, 0, picture.width, picture.height};
  for (const TileRect& rect : rects) {
    TileEntry entry;
    entry.width = rect.width;
    entry.height = rect.height;
    entry.has_alpha = picture.has_alpha;
    const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * 4;
    if (whole) {
      entry.rgba = std::move(picture.rgba);
    } else {
      entry.rgba = KIT_TRACKED_ARRAY(std::uint8_t, row_bytes * rect.height);
      if (!entry.rgba) return false;
      for (int y = 0; y < rect.height; ++y) {
        std::memcpy(entry.rgba.get() + y * row_bytes, picture.Pixel(rect.x, rect.y + y), row_bytes);
      }
    }
    if (!BuildTileImage(entry.rgba.get(), row_bytes, rect.width, rect.height, entry.has_alpha, layout, &entry.image)) {
      return false;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

bool Rebuild(TileEntry* entry, PixelLayout layout) {
  return BuildTileImage(entry->rgba.get(), static_cast<std::size_t>(entry->width) * 4, entry->width, entry->height,
                        entry->has_alpha, layout, &entry->image);
}

// Decodes a load record's file again and replaces its tiles' pixels.
bool ReloadFromFile(const LoadRecord& load, PixelLayout layout) {
  DecodedPicture picture;
  if (!LoadPictureFile(load.path, &picture)) return false;
  std::vector<TileRect> rects;
  std::string why;
  if (!CutTiles(picture.width, picture.height, load.count, load.across, load.down, load.width, load.height, &rects,
                &why)) {
    LogPrintf("Picture %s no longer fits its tiles: %s\n", load.name.c_str(), why.c_str());
    return false;
  }
  std::vector<TileEntry> entries;
  if (!MakeEntries(picture, rects, layout, &entries)) return false;
  PictureTable& table = Table();
  for (std::size_t i = 0; i < load.handles.size(); ++i) table.tiles[load.handles[i]] = std::move(entries[i]);
  return true;
}

// What one tile costs beyond its pixels: its entry, its handle's place in
// the table and the bookkeeping of its blocks (measured: about 650 bytes
// for a 1x1 tile). The tiles' pixels are bounded by the picture's own
// limit; their records are held to the same limit here.
constexpr std::uint64_t kTileRecordBytes = 640;

}  // namespace

bool CutParametersValid(int count, int across, int down, int width, int height, std::string* why) {
  if (count <= 0 || across <= 0 || down <= 0 || width <= 0 || height <= 0) {
    *why = "the tile count, grid and size must all be positive";
    return false;
  }
  if (static_cast<std::int64_t>(count) > static_cast<std::int64_t>(across) * down) {
    *why = "more tiles than the grid holds";
    return false;
  }
  // A count whose records alone would pass the decoded picture's memory
  // limit is refused before any file is read.
  if (static_cast<std::uint64_t>(count) * kTileRecordBytes > kMaxPictureBytes) {
    *why = "the tiles would need more than " + std::to_string(kMaxPictureBytes >> 20) + " MiB";
    return false;
  }
  return true;
}

bool CutTiles(int picture_width, int picture_height, int count, int across, int down, int width, int height,
              std::vector<TileRect>* tiles, std::string* why) {
  if (!CutParametersValid(count, across, down, width, height, why)) return false;
  tiles->clear();
  for (int i = 0; i < count; ++i) {
    const std::int64_t x = static_cast<std::int64_t>(i % across) * width;
    const std::int64_t y = static_cast<std::int64_t>(i / across) * height;
    if (x >= picture_width || y >= picture_height) {
      *why = "tile " + std::to_string(i) + " lies outside the picture";
      return false;
    }
    tiles->push_back(TileRect{static_cast<int>(x), static_cast<int>(y),
                              static_cast<int>(std::min<std::int64_t>(width, picture_width - x)),
                              static_cast<int>(std::min<std::int64_t>(height, picture_height - y))});
  }
  return true;
}

const TileImage* FindTile(ImageHandle handle, PixelLayout layout) {
  PictureTable& table = Table();
  auto it = table.tiles.find(handle);
  if (it == table.tiles.end()) return nullptr;
  if (it->second.image.layout != layout && !Rebuild(&it->second, layout)) return nullptr;
  return &it->second.image;
}

bool HandleEverGiven(ImageHandle handle) { return handle > 0 && handle < Table().next_handle; }

std::size_t LoadedTileCount() { return Table().tiles.size(); }

void ReloadPicturesFor(PixelLayout layout) {
  CallGuard guard(TheCallLock());
  PictureTable& table = Table();
  for (const LoadRecord& load : table.loads) {
    if (ReloadFromFile(load, layout)) continue;
    // The handles must stay valid: fall back to the pixels we kept.
    LogPrintf("Picture %s could not be reloaded; its earlier pixels are used\n", load.name.c_str());
    for (ImageHandle handle : load.handles) {
      TileEntry& entry = table.tiles[handle];
      if (!Rebuild(&entry, layout)) LogPrintf("Picture %s could not be converted for the new screen\n", load.name.c_str());
    }
  }
}

void ReleasePictures() {
  CallGuard guard(TheCallLock());
  PictureTable& table = Table();
  table.tiles.clear();
  table.loads.clear();
}

int LoadPictureTiles(const char* file, int count, int across, int down, int width, int height, PixelLayout layout,
                     ImageHandle* handles) {
  if (file == nullptr || handles == nullptr) {
    LogPrintf("LoadImageTiles: no %s given\n", file == nullptr ? "file name" : "place for the handles");
    return -1;
  }
  std::string why;
  std::vector<TileRect> rects;
  // The parameters alone first, so that a call that cannot describe a cut
  // fails before the file is read.
  if (!CutParametersValid(count, across, down, width, height, &why)) {
    LogPrintf("Picture %s: the tiles cannot be cut: %s\n", file, why.c_str());
    return -1;
  }
  DecodedPicture picture;
  if (!LoadPictureFile(file, &picture)) return -1;
  if (!CutTiles(picture.width, picture.height, count, across, down, width, height, &rects, &why)) {
    LogPrintf("Picture %s (%dx%d): the tiles cannot be cut: %s\n", file, picture.width, picture.height, why.c_str());
    return -1;
  }
  PictureTable& table = Table();
  if (table.next_handle > INT_MAX - count) {
    LogPrintf("Picture %s: no handles are left\n", file);
    return -1;
  }
  std::vector<TileEntry> entries;
  if (!MakeEntries(picture, rects, layout, &entries)) {
    LogPrintf("Picture %s: out of memory for its tiles\n", file);
    return -1;
  }
  LoadRecord load{file, ResolvePath(file), count, across, down, width, height, {}};
  for (int i = 0; i < count; ++i) {
    const ImageHandle handle = table.next_handle++;
    table.tiles.emplace(handle, std::move(entries[i]));
    load.handles.push_back(handle);
    handles[i] = handle;
  }
  table.loads.push_back(std::move(load));
  return 0;
}

}  // namespace kit
