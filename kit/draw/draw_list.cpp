// See draw_list.h.
#include "draw/draw_list.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit {
namespace {

// A list that keeps growing without ever covering the draw area (drawing
// that never clears) is not kept past this many commands: its target is then
// treated as unknown, and the next covering list is drawn whole.
constexpr std::size_t kLongestShownList = 256;

bool Touch(const PixelRect& a, const PixelRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Pixels in the union of `a` and `b` that neither holds.
std::int64_t Waste(const PixelRect& a, const PixelRect& b) {
  return Union(a, b).Area() - a.Area() - b.Area() + Intersection(a, b).Area();
}

// `a` less the part `b` covers, when what is left is one rectangle: `b`
// reaches across all of `a`'s columns (or rows) and over one of its ends.
// Otherwise `a` as it is.
PixelRect Trimmed(PixelRect a, const PixelRect& b) {
  if (Intersection(a, b).Empty()) return a;
  if (b.x0 <= a.x0 && b.x1 >= a.x1) {
    if (b.y0 <= a.y0) {
      a.y0 = std::min(b.y1, a.y1);
    } else if (b.y1 >= a.y1) {
      a.y1 = b.y0;
    }
  } else if (b.y0 <= a.y0 && b.y1 >= a.y1) {
    if (b.x0 <= a.x0) {
      a.x0 = std::min(b.x1, a.x1);
    } else if (b.x1 >= a.x1) {
      a.x1 = b.x0;
    }
  }
  return a;
}

bool CoversAll(const DrawCommand& c, const PixelRect& area) { return c.opaque && c.bounds.Contains(area); }

// Whether a[i..i+64) and b[i..i+64) are equal, sixteen bytes a compare.
bool Equal64(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
  __m128i same = _mm_set1_epi8(-1);
  for (int k = 0; k < 64; k += 16) {
    same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k))));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  return std::memcmp(a, b, 64) == 0;
#endif
}

// The first and the last byte at which a[0..n) and b[0..n) differ (n when
// they are equal): 64 bytes a step over the equal stretches, then byte by
// byte within the block that differs.
std::size_t FirstDifferingByte(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  while (i + 64 <= n && Equal64(a + i, b + i)) i += 64;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t LastDifferingByte(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t end = n;
  while (end >= 64 && Equal64(a + end - 64, b + end - 64)) end -= 64;
  while (end > 0 && a[end - 1] == b[end - 1]) --end;
  return end == 0 ? n : end - 1;
}

}  // namespace

// --- ChangedAreas ---------------------------------------------------------------

void ChangedAreas::MergeAt(int keep, int drop) {
  rects_[keep] = Union(rects_[keep], rects_[drop]);
  rects_[drop] = rects_[--count_];
}

void ChangedAreas::Add(const PixelRect& r) {
  if (r.Empty() || Holds(r)) return;
  rects_[count_++] = r;
  MergeTouching(count_ - 1);
  MergeWhileTooMany();
  CutOverlaps();
}

bool ChangedAreas::Holds(const PixelRect& r) const {
  for (int i = 0; i < count_; ++i) {
    if (rects_[i].Contains(r)) return true;
  }
  return false;
}

// Merges the rectangle at `added` with one it overlaps or touches when
// their union wastes at most an eighth of itself (so the bands of a figure
// stay apart), and the union again, until none is left (the others were
// left apart before).
void ChangedAreas::MergeTouching(int added) {
  for (int k = added, i = 0; i < count_;) {
    if (i != k && Touch(rects_[i], rects_[k]) && Waste(rects_[i], rects_[k]) * 8 <= Union(rects_[i], rects_[k]).Area()) {
      const int keep = std::min(i, k);
      MergeAt(keep, std::max(i, k));
      k = keep;
      i = 0;
    } else {
      ++i;
    }
  }
}

// While there are more than kMaxRects, merges the pair that wastes least.
void ChangedAreas::MergeWhileTooMany() {
  while (count_ > kMaxRects) {
    int best_i = 0, best_j = 1;
    std::int64_t best = Waste(rects_[0], rects_[1]);
    for (int i = 0; i < count_; ++i) {
      for (int j = i + 1; j < count_; ++j) {
        const std::int64_t w = Waste(rects_[i], rects_[j]);
        if (w < best) {
          best = w;
          best_i = i;
          best_j = j;
        }
      }
    }
    MergeAt(best_i, best_j);
  }
}

// Where one rectangle reaches across the end of another, the overlap is
// cut from that other, so that it is not drawn and sent twice (a shadow's
// band under the player's legs); one cut away whole is dropped. The union
// stays the same.
void ChangedAreas::CutOverlaps() {
  for (int i = 0; i < count_; ++i) {
    for (int j = 0; j < count_; ++j) {
      if (i != j) rects_[j] = Trimmed(rects_[j], rects_[i]);
    }
  }
  for (int i = 0; i < count_;) {
    if (rects_[i].Empty()) {
      rects_[i] = rects_[--count_];
    } else {
      ++i;
    }
  }
}

void ChangedAreas::Add(const ChangedAreas& other) {
  if (count_ == 0) {
    *this = other;  // already a few rectangles, merged and cut
    return;
  }
  for (const PixelRect& r : other) Add(r);
}

std::int64_t ChangedAreas::Area() const {
  std::int64_t sum = 0;
  for (const PixelRect& r : *this) sum += r.Area();
  return sum;
}

PixelRect ChangedAreas::Bounds() const {
  PixelRect b;
  for (const PixelRect& r : *this) b = Union(b, r);
  return b;
}

// --- DrawCommand ------------------------------------------------------------------

DrawCommand DrawCommand::Clear() { return DrawCommand{.kind = Kind::kClear, .bounds = kEveryPixel, .opaque = true}; }

DrawCommand DrawCommand::Tile(int x, int y, int handle, const TileImage& tile, bool transparent) {
  // 64-bit: a corner near the end of int must not overflow.
  const auto end = [](int base, int size) {
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(base) + size, INT_MAX));
  };
  return DrawCommand{.kind = Kind::kTile,
                     .transparent = transparent,
                     .x = x,
                     .y = y,
                     .handle = handle,
                     .tile = &tile,
                     .bounds = PixelRect{x, y, end(x, tile.width), end(y, tile.height)},
                     .opaque = !transparent};
}

DrawCommand DrawCommand::Rect(int x1, int y1, int x2, int y2, std::uint32_t color) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  return DrawCommand{.kind = Kind::kRect,
                     .x = x1,
                     .y = y1,
                     .x1 = x2,
                     .y1 = y2,
                     .color = color,
                     .bounds = PixelRect{x1, y1, x2, y2},
                     .opaque = true};
}

namespace {

// The pixel work of one command, only inside `within` (which lies in its
// bounds and the target's area).
void DrawWithin(const DrawCommand& c, const Surface& target, const PixelRect& within, TileLookup lookup) {
  switch (c.kind) {
    case DrawCommand::Kind::kClear:
      FillRect(target, within, within.x0, within.y0, within.x1, within.y1, 0);
      break;
    case DrawCommand::Kind::kRect:
      FillRect(target, within, c.x, c.y, c.x1, c.y1, c.color);
      break;
    case DrawCommand::Kind::kTile:
      if (const TileImage* tile = lookup(c.handle, target.layout)) {
        DrawTile(target, within, c.x, c.y, *tile, c.transparent);
      }
      break;
  }
}

}  // namespace

void DrawNow(const DrawCommand& c, const Surface& target, TileLookup lookup) {
  const PixelRect within = Intersection(c.bounds, PixelRect{0, 0, target.width, target.height});
  if (!within.Empty()) DrawWithin(c, target, within, lookup);
}

// --- OpaqueEffects -----------------------------------------------------------------

// Where an opaque tile changes the opaque tile under it, by the pair, the
// offset between their places and the part of the top one inside the draw
// area. Kept in a table of kSlots places, in one of the two places its key
// hashes to (a newer entry there replaces one): a player walking about
// comes back to places it has been often, in any order.
class OpaqueEffects {
 public:
  struct Key {
    const TileImage* tile;
    const TileImage* under;
    int dx, dy;        // `tile`'s place less `under`'s
    PixelRect within;  // the bounds, relative to `tile`'s place
    bool operator==(const Key&) const = default;
  };

  // The effect (relative to the top tile's place) stored for `key`, or null.
  const PixelRect* Find(const Key& key) {
    if (entries_.empty()) return nullptr;
    // The one found last (nothing moved), else the pair of slots it may be in.
    if (entries_[last_].key == key) return &entries_[last_].effect;
    const std::size_t pair = PairOf(key);
    for (std::size_t slot = pair; slot < pair + 2; ++slot) {
      if (entries_[slot].key == key) {
        last_ = slot;
        return &entries_[slot].effect;
      }
    }
    return nullptr;
  }

  // Stores `effect` for `key`: in a free slot of its pair, else in each of
  // the two in turn.
  void Store(const Key& key, const PixelRect& effect) {
    if (entries_.empty()) entries_.resize(kSlots, Entry{});
    const std::size_t pair = PairOf(key);
    std::size_t slot = entries_[pair].key.tile == nullptr ? pair : pair + 1;
    if (entries_[slot].key.tile != nullptr) slot = pair + (replace_second_ = !replace_second_);
    entries_[slot] = Entry{key, effect};
    last_ = slot;
  }

  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    Key key;  // tile null: free
    PixelRect effect;
  };
  static constexpr std::size_t kSlots = 256;

  // The first of the two slots `key` may be in.
  static std::size_t PairOf(const Key& key) {
    // Places differ mostly in their offsets; the rest is mixed in lightly.
    // The top bits of a multiplicative hash pick the slot.
    static_assert(kSlots == 256);
    const std::uint32_t h =
        (static_cast<std::uint32_t>(key.dx) * 0x85EBCA77u) ^ static_cast<std::uint32_t>(key.dy) ^
        static_cast<std::uint32_t>(key.within.x0 + key.within.y0 + key.within.x1 + key.within.y1) ^
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key.tile) >> 4);
    return ((h * 0x9E3779B1u) >> 24) & ~std::size_t{1};
  }

  std::vector<Entry> entries_;   // empty, or kSlots
  bool replace_second_ = false;  // of a full pair, the one replaced next
  std::size_t last_ = 0;         // the slot found or filled last
};

namespace {

// The box of the pixels where `top` at `within` (its own rows and columns)
// differs from `below` at `within` moved by (dx, dy); empty when none does.
PixelRect DifferingPixels(const TileImage& top, const TileImage& below, const PixelRect& within, int dx, int dy) {
  const int bpp = BytesPerPixel(top.layout);
  PixelRect differ{within.x1, within.y1, within.x0, within.y0};
  const auto bytes = static_cast<std::size_t>(within.x1 - within.x0) * static_cast<std::size_t>(bpp);
  for (int row = within.y0; row < within.y1; ++row) {
    const std::uint8_t* a = top.PixelRow(top.pixels, row) + static_cast<std::ptrdiff_t>(within.x0) * bpp;
    const std::uint8_t* b = below.PixelRow(below.pixels, row + dy) + static_cast<std::ptrdiff_t>(within.x0 + dx) * bpp;
    const std::size_t first = FirstDifferingByte(a, b, bytes);
    if (first == bytes) continue;
    const std::size_t last = LastDifferingByte(a, b, bytes);
    differ.x0 = std::min(differ.x0, within.x0 + static_cast<int>(first) / bpp);
    differ.x1 = std::max(differ.x1, within.x0 + static_cast<int>(last) / bpp + 1);
    differ.y0 = std::min(differ.y0, row);
    differ.y1 = row + 1;
  }
  return differ.Empty() ? PixelRect{} : differ;
}

// Whether `under` is an opaque tile that covers all of opaque tile `c`'s
// bounds, in the same layout: then `c` changes only where the two differ.
bool HidesAnOpaqueTile(const DrawCommand& c, const DrawCommand* under) {
  return under != nullptr && under->kind == DrawCommand::Kind::kTile && under->opaque &&
         under->bounds.Contains(c.bounds) && under->tile->layout == c.tile->layout;
}

}  // namespace

// --- FrameRecorder ----------------------------------------------------------------

FrameRecorder::FrameRecorder(int width, int height)
    : effects_(std::make_unique<OpaqueEffects>()), area_{0, 0, width, height} {}

FrameRecorder::~FrameRecorder() = default;

void FrameRecorder::Forget() {
  shown_.clear();
  shown_known_ = false;
  visible_.clear();
  effects_->Clear();
  // What the commands waiting to be drawn would change was worked out from
  // the pixels of then (a tile's visible bands, an opaque tile against the
  // one under it); after a reload the same tiles may hold others.
  for (DrawCommand& c : pending_) {
    c.bounds = c.reach;
    c.effect[0] = c.reach;
    c.effects = 1;
  }
}

void FrameRecorder::Record(DrawCommand c) {
  c.reach = Intersection(c.bounds, area_);
  if (c.reach.Empty() && c.kind != DrawCommand::Kind::kClear) return;  // changes nothing
  // A tile that shows nothing here is kept all the same (its bounds empty):
  // reloaded before it is drawn, it may show something.
  if (c.kind == DrawCommand::Kind::kTile) PlaceVisibleBands(&c);
  c.bounds = Intersection(c.bounds, area_);
  if (c.kind == DrawCommand::Kind::kTile && c.opaque) {
    c.effect[0] = OpaqueTileEffect(c);
    c.effects = 1;
  } else if (c.effects == 0) {
    c.effect[0] = c.bounds;
    c.effects = 1;
  } else {
    int kept = 0;
    for (int i = 0; i < c.effects; ++i) {
      const PixelRect r = Intersection(c.effect[i], area_);
      if (!r.Empty()) c.effect[kept++] = r;
    }
    c.effects = kept;
  }
  pending_.push_back(c);
}

const DrawCommand* FrameRecorder::LastReaching(const PixelRect& place) const {
  constexpr std::size_t kLookBack = 16;
  for (std::size_t i = pending_.size(), seen = 0; i-- > 0 && seen < kLookBack; ++seen) {
    if (!Intersection(pending_[i].bounds, place).Empty()) return &pending_[i];
  }
  return nullptr;
}

PixelRect FrameRecorder::OpaqueTileEffect(const DrawCommand& c) {
  const DrawCommand* under = LastReaching(c.bounds);
  if (!HidesAnOpaqueTile(c, under)) return c.bounds;
  // Offsets within int: both tiles cover `c.bounds`, which lies in the draw area.
  const int dx = static_cast<int>(static_cast<std::int64_t>(c.x) - under->x);
  const int dy = static_cast<int>(static_cast<std::int64_t>(c.y) - under->y);
  // The bounds relative to c's place: they lie within the tile, so they fit.
  const PixelRect within{static_cast<int>(static_cast<std::int64_t>(c.bounds.x0) - c.x),
                         static_cast<int>(static_cast<std::int64_t>(c.bounds.y0) - c.y),
                         static_cast<int>(static_cast<std::int64_t>(c.bounds.x1) - c.x),
                         static_cast<int>(static_cast<std::int64_t>(c.bounds.y1) - c.y)};
  // An effect relative to c's place, back at its place.
  const auto placed = [&](const PixelRect& r) {
    return r.Empty() ? PixelRect{} : PixelRect{r.x0 + c.bounds.x0 - within.x0, r.y0 + c.bounds.y0 - within.y0,
                                               r.x1 + c.bounds.x0 - within.x0, r.y1 + c.bounds.y0 - within.y0};
  };
  const OpaqueEffects::Key key{c.tile, under->tile, dx, dy, within};
  if (const PixelRect* known = effects_->Find(key)) return placed(*known);
  const PixelRect effect = DifferingPixels(*c.tile, *under->tile, within, dx, dy);
  effects_->Store(key, effect);
  return placed(effect);
}

const FrameRecorder::Visible& FrameRecorder::VisibleBands(const TileImage& tile, int handle, bool transparent) {
  for (const Visible& v : visible_) {
    if (v.tile == &tile && v.handle == handle && v.transparent == transparent) return v;
  }
  if (visible_.size() >= 16) visible_.erase(visible_.begin());
  Visible v{&tile, handle, transparent, {}, 0};
  v.count = TileVisibleBands(tile, transparent, v.bands);
  visible_.push_back(v);
  return visible_.back();
}

void FrameRecorder::PlaceVisibleBands(DrawCommand* c) {
  const Visible& v = VisibleBands(*c->tile, c->handle, c->transparent);
  // 64-bit: positions near the ends of int must not overflow.
  auto at = [](int base, int offset, int lowest, int highest) {
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(base) + offset, lowest, highest));
  };
  c->bounds = PixelRect{};
  for (int i = 0; i < v.count; ++i) {
    const PixelRect& b = v.bands[i];
    c->effect[i] = PixelRect{at(c->x, b.x0, area_.x0, area_.x1), at(c->y, b.y0, area_.y0, area_.y1),
                             at(c->x, b.x1, area_.x0, area_.x1), at(c->y, b.y1, area_.y0, area_.y1)};
    c->bounds = Union(c->bounds, c->effect[i]);
  }
  c->effects = v.count;
}

void FrameRecorder::Replay(std::span<const DrawCommand> list, const Surface& target, const PixelRect& clip,
                           TileLookup lookup) {
  if (clip.Empty() || list.empty()) return;
  // What comes before the last command that paints all of `clip` is hidden.
  std::size_t first = list.size() - 1;
  while (first > 0 && !CoversAll(list[first], clip)) --first;
  for (const DrawCommand& c : list.subspan(first)) {
    const PixelRect within = Intersection(c.bounds, clip);
    if (!within.Empty()) DrawWithin(c, target, within, lookup);
  }
}

void FrameRecorder::Apply(const Surface& target, TileLookup lookup, ChangedAreas* changed) {
  if (pending_.empty()) return;
  // The last command that paints the whole draw area: from there on the
  // list gives the same pixels whatever the target held.
  std::size_t start = pending_.size();
  for (std::size_t i = pending_.size(); i-- > 0;) {
    if (CoversAll(pending_[i], area_)) {
      start = i;
      break;
    }
  }
  if (start == pending_.size()) {
    // Drawing over what is there: each command is drawn where it reaches.
    for (const DrawCommand& c : pending_) {
      Replay(std::span(&c, 1), target, c.bounds, lookup);
      changed->Add(c.bounds);
    }
    if (shown_known_) shown_.insert(shown_.end(), pending_.begin(), pending_.end());
    if (shown_.size() > kLongestShownList) Forget();
    pending_.clear();
    return;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
  ChangedAreas differ;
  if (!shown_known_) {
    differ.Add(area_);
  } else {
    const std::size_t common = std::min(shown_.size(), pending_.size());
    const auto add = [&](const DrawCommand& c) {
      for (int e = 0; e < c.effects; ++e) differ.Add(c.effect[e]);
    };
    for (std::size_t i = 0; i < common; ++i) {
      if (shown_[i] == pending_[i]) continue;
      add(shown_[i]);
      add(pending_[i]);
    }
    for (std::size_t i = common; i < shown_.size(); ++i) add(shown_[i]);
    for (std::size_t i = common; i < pending_.size(); ++i) add(pending_[i]);
  }
  for (const PixelRect& r : differ) Replay(pending_, target, r, lookup);
  changed->Add(differ);
  shown_.swap(pending_);
  shown_known_ = true;
  pending_.clear();
}

}  // namespace kit
