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
#include <climits>
#include <cstdint>
#include <memory>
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
  // The steps of adding one: whether one held already covers it; merging
  // the one at `added` with those it touches cheaply; merging the cheapest
  // pairs while there are too many; cutting overlaps.
  bool Holds(const PixelRect& r) const;
  void MergeTouching(int added);
  void MergeWhileTooMany();
  void CutOverlaps();
  void MergeAt(int keep, int drop);
  PixelRect rects_[kMaxRects + 1];
  int count_ = 0;
};

// Finds the tile a handle names now (null when it names none).
using TileLookup = const TileImage* (*)(int handle, PixelLayout layout);

// Every pixel there is: a clear's bounds, cut to the draw area before use.
inline constexpr PixelRect kEveryPixel{INT_MIN, INT_MIN, INT_MAX, INT_MAX};

// One drawing call. A drawing operation makes its command (one of the
// makers below) and hands it on: to a FrameRecorder, which keeps it for the
// frame, or to DrawNow. Its kind's case in DrawWithin (draw_list.cpp) does
// the pixel work, with a function of draw.h. So a new drawing operation is
// its kind, fields and maker here, its case there with its pixel function,
// and a public wrapper that hands the command to the platform's one path
// (DrawOnTarget).
struct DrawCommand {
  enum class Kind : std::uint8_t { kClear, kTile, kRect };
  Kind kind = Kind::kClear;
  bool transparent = false;  // tiles: colour key or alpha
  int x = 0, y = 0;          // tiles: the top-left corner; rectangles: x0, y0
  int x1 = 0, y1 = 0;        // rectangles: x1, y1 (ordered)
  int handle = 0;
  const TileImage* tile = nullptr;  // as found when made: identity only
  std::uint32_t color = 0;
  // The pixels it may change: as made, all it reaches (kEveryPixel for a
  // clear); once recorded, within the draw area, and for a tile only its
  // visible bands' box.
  PixelRect bounds{};
  // Once recorded: all it may change in the draw area whatever its tile's
  // pixels (the tile's place; for the others `bounds`).
  PixelRect reach{};
  // Within `bounds`: where it may give other pixels than the commands
  // before it left there. Smaller than `bounds` for a picture with
  // transparent parts (a few bands around what shows) and for an opaque
  // picture drawn over another that already has most of its pixels (a
  // shadow over the background). Worked out when recorded.
  PixelRect effect[kVisibleBands]{};
  int effects = 0;
  bool opaque = false;  // sets every pixel of `bounds` whatever was there

  // Two commands are equal when they draw the same pixels: what the call
  // asked for, not what the recorder worked out.
  bool operator==(const DrawCommand& o) const {
    return kind == o.kind && transparent == o.transparent && x == o.x && y == o.y && x1 == o.x1 && y1 == o.y1 &&
           handle == o.handle && tile == o.tile && color == o.color;
  }

  // The whole draw area in black.
  static DrawCommand Clear();
  // `tile` (the one `handle` names now) with its top-left corner at (x, y):
  // `transparent` false copies every pixel, true leaves out or blends
  // (DrawTile).
  static DrawCommand Tile(int x, int y, int handle, const TileImage& tile, bool transparent);
  // x1 <= x < x2, y1 <= y < y2 (corners put in order) filled with `color`.
  static DrawCommand Rect(int x1, int y1, int x2, int y2, std::uint32_t color);
};

// Draws `c` on `target` now, clipped to the target's area; a tile as
// `lookup` finds its handle in the target's layout.
void DrawNow(const DrawCommand& c, const Surface& target, TileLookup lookup);

// Where an opaque tile drawn over another changes its pixels (draw_list.cpp).
class OpaqueEffects;

class FrameRecorder {
 public:
  // The draw area is 0 <= x < width, 0 <= y < height.
  FrameRecorder(int width, int height);
  ~FrameRecorder();

  // Keeps `c` for the frame (nothing when it changes nothing in the draw
  // area), with where it may change pixels worked out.
  void Record(DrawCommand c);

  bool Pending() const { return !pending_.empty(); }

  // Brings `target` up to date with everything recorded, drawing only where
  // its pixels change, and adds those areas to `changed`.
  void Apply(const Surface& target, TileLookup lookup, ChangedAreas* changed);

  // The target's pixels were changed by other means (or lost): the next
  // list that covers the draw area is drawn whole. Recorded commands stay,
  // each with its reach as its bounds and effect. Also to call when pictures
  // were reloaded (a handle may show new pixels): nothing worked out from
  // the old pixels is kept.
  void Forget();
  // Drops what is recorded and not yet drawn (the target is gone).
  void DropPending() { pending_.clear(); }

  // The commands that made the target's pixels (tests, benchmarks).
  const std::vector<DrawCommand>& Shown() const { return shown_; }

 private:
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
  // A tile's effects are its visible bands at its place (within the draw
  // area), its bounds their box.
  void PlaceVisibleBands(DrawCommand* c);

  // Where an opaque tile `c` changes what the commands recorded before it
  // left: where its pixels differ from those of the opaque tile under it,
  // when the last command reaching its place is one that covers all of it
  // (found once per pair of tiles, offset and clipped place); else all of
  // its bounds.
  PixelRect OpaqueTileEffect(const DrawCommand& c);
  // The last recorded command that reaches `place`, looked for among the
  // last few only; null when none does.
  const DrawCommand* LastReaching(const PixelRect& place) const;
  std::unique_ptr<OpaqueEffects> effects_;

  PixelRect area_;
  std::vector<DrawCommand> shown_;  // whose replay gives the target's pixels
  bool shown_known_ = false;
  std::vector<DrawCommand> pending_;
};

}  // namespace kit
