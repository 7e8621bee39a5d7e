// The back buffer's drawing, recorded instead of done at once.
//
// A frame's drawing calls (clear, pictures, rectangles) are kept as a list
// of commands. When the picture is needed (the frame is presented, or
// anything reads the pixels), the list is compared with the one that made
// the pixels the target holds now, and only where the two lists can give
// different pixels is the new list drawn, clipped to those areas. The areas
// drawn are also the frame's changes, handed on to the presenter: no pixel
// is ever compared with another.
//
// Two lists can differ at a pixel only where a command differs: if for
// every position i the commands are equal, or neither of them changes the
// pixel from what the commands before it left there, then the pixel holds
// the same value after every position in both, starting from the first
// command, which covers the whole draw area (a list is compared only when
// it starts that way). So the changed areas are the effects (the bounds,
// or within them where a command can change what is under it) of the
// commands that differ, old and new, and of the commands one list has
// beyond the other's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/surface.h"
#include "draw/draw.h"
#include "draw/tile_form.h"

namespace kit {

inline PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
  const PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.Empty() ? PixelRect{} : r;
}

inline PixelRect Union(const PixelRect& a, const PixelRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A few rectangles holding every changed pixel. A rectangle added is merged
// with one it overlaps or touches when their union wastes little, so a
// band of the player walking gives one area (its old and new place) and
// a square far away another; past kMaxRects the two whose union wastes
// least are merged.
class ChangedAreas {
 public:
  static constexpr int kMaxRects = 6;
  void Add(const PixelRect& r);
  void Add(const ChangedAreas& other);
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  int Count() const { return count_; }
  const PixelRect* begin() const { return rects_; }
  const PixelRect* end() const { return rects_ + count_; }
  // The rectangles' areas summed (their overlaps, if any, counted twice).
  std::int64_t Area() const;
  PixelRect Bounds() const;

 private:
  void MergeAt(int keep, int drop);
  PixelRect rects_[kMaxRects + 1];
  int count_ = 0;
};

// Finds the tile a handle names now (null when it names none).
using TileLookup = const TileImage* (*)(int handle, PixelLayout layout);

struct DrawCommand {
  enum class Kind : std::uint8_t { kClear, kTile, kRect };
  Kind kind = Kind::kClear;
  bool transparent = false;  // tiles: colour key or alpha
  int x = 0, y = 0;          // tiles: the top-left corner; rectangles: x0, y0
  int x1 = 0, y1 = 0;        // rectangles: x1, y1 (ordered)
  int handle = 0;
  const TileImage* tile = nullptr;  // as found when recorded: identity only
  std::uint32_t color = 0;
  PixelRect bounds{};  // the pixels it may change, within the draw area
  // Within `bounds`: where it may give other pixels than the commands
  // before it left there. Smaller than `bounds` for a picture with
  // transparent parts (a few bands around what shows) and for an opaque
  // picture drawn over another that already has most of its pixels (a
  // shadow over the background).
  PixelRect effect[kVisibleBands]{};
  int effects = 0;
  bool opaque = false;  // sets every pixel of `bounds` whatever was there

  bool operator==(const DrawCommand& o) const {
    return kind == o.kind && transparent == o.transparent && x == o.x && y == o.y && x1 == o.x1 && y1 == o.y1 &&
           handle == o.handle && tile == o.tile && color == o.color;
  }
};

class FrameRecorder {
 public:
  // The draw area is 0 <= x < width, 0 <= y < height.
  FrameRecorder(int width, int height) : area_{0, 0, width, height} {}

  void RecordClear();
  void RecordTile(int x, int y, int handle, const TileImage& tile, bool transparent);
  void RecordRect(int x1, int y1, int x2, int y2, std::uint32_t color);

  bool Pending() const { return !pending_.empty(); }

  // Brings `target` up to date with everything recorded, drawing only where
  // its pixels change, and adds those areas to `changed`.
  void Apply(const Surface& target, TileLookup lookup, ChangedAreas* changed);

  // The target's pixels were changed by other means (or lost): the next
  // list that covers the draw area is drawn whole. Recorded commands stay.
  // Also to call when pictures were reloaded (a handle may show new pixels).
  void Forget() {
    shown_.clear();
    shown_known_ = false;
    visible_.clear();
    effects_.clear();
  }
  // Drops what is recorded and not yet drawn (the target is gone).
  void DropPending() { pending_.clear(); }

  // The commands that made the target's pixels (tests, benchmarks).
  const std::vector<DrawCommand>& Shown() const { return shown_; }

 private:
  void Record(DrawCommand c);
  // Draws `list` into `target` within `clip`, starting at the last command
  // that paints all of `clip`.
  static void Replay(std::span<const DrawCommand> list, const Surface& target, const PixelRect& clip,
                     TileLookup lookup);

  // Where a tile changes pixels (TileVisibleBands), by tile: found once.
  struct Visible {
    const TileImage* tile;
    int handle;
    bool transparent;
    PixelRect bands[kVisibleBands];
    int count;
  };
  const Visible& VisibleBands(const TileImage& tile, int handle, bool transparent);
  std::vector<Visible> visible_;

  // Where an opaque tile `c` changes what the commands recorded before it
  // left: where its pixels differ from those of the opaque tile under it,
  // when the last command reaching its place is one that covers all of it
  // (found once per pair of tiles, offset and clipped place); else all of
  // its bounds.
  PixelRect OpaqueTileEffect(const DrawCommand& c);
  struct Effect {
    const TileImage* tile;
    const TileImage* under;
    int dx, dy;        // `tile`'s place less `under`'s
    PixelRect within;  // the bounds, relative to `tile`'s place
    PixelRect effect;  // relative to `tile`'s place
  };
  // Kept in a table of kEffectSlots places, in one of the two places its
  // key hashes to (a newer entry there replaces one): a player walking
  // about comes back to places it has been often, in any order.
  static constexpr std::size_t kEffectSlots = 256;
  static std::size_t EffectSlot(const Effect& key);
  std::vector<Effect> effects_;  // empty, or kEffectSlots (tile null: free)
  bool replace_second_ = false;  // of a full pair, the one replaced next
  std::size_t last_effect_ = 0;  // the slot found or filled last

  PixelRect area_;
  std::vector<DrawCommand> shown_;  // whose replay gives the target's pixels
  bool shown_known_ = false;
  std::vector<DrawCommand> pending_;
};

}  // namespace kit
