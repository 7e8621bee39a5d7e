// The drawing of one game frame, operation by operation, each against a
// memcpy of the same number of bytes timed in the same benchmark run (the
// counter "x_memcpy" is the ratio), in both screen layouts; and loading the
// game's three pictures from files written here.
//
// The pictures: a 640x480 background and a 320x120 shadow drawn with flag 0,
// and the 320x240 player drawn with flag 1 in three forms: a sprite with an
// alpha channel (transparent around a figure, a soft two-pixel edge), the
// same figure with a black colour key instead of alpha, and a worst case in
// which every pixel is half transparent.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "draw/draw.h"
#include "draw/draw_list.h"
#include "pictures/picture_table.h"
#include "platform/kit_internal.h"
#include "draw/tile_form.h"
#include <actionkit.h>

namespace {

using kit::PixelLayout;
using Clock = std::chrono::steady_clock;

// RGBA of the player: an ellipse filling most of the picture, opaque
// inside, alpha falling to 0 over its last two pixels; `key` paints the
// outside black and keeps everything opaque.
std::vector<std::uint8_t> PlayerRgba(bool key, bool all_half) {
  std::vector<std::uint8_t> rgba(320 * 240 * 4);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = &rgba[(y * 320 + x) * 4];
      const double dx = (x - 160) / 110.0, dy = (y - 120) / 110.0;
      const double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 110.0 / 2.0;  // pixels from the edge / 2
      const double a = std::clamp(inside, 0.0, 1.0);
      p[0] = static_cast<std::uint8_t>(40 + x / 2);
      p[1] = static_cast<std::uint8_t>(60 + y / 2);
      p[2] = 200;
      p[3] = all_half ? 128 : static_cast<std::uint8_t>(std::lround(a * 255));
      if (key && p[3] < 128) p[0] = p[1] = p[2] = 0;
      if (key) p[3] = 255;
    }
  }
  return rgba;
}

std::vector<std::uint8_t> FlatRgba(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
  }
  return rgba;
}

kit::TileImage Tile(const std::vector<std::uint8_t>& rgba, int w, int h, bool alpha, PixelLayout layout) {
  kit::TileImage tile;
  kit::BuildTileImage(rgba.data(), static_cast<std::size_t>(w) * 4, w, h, alpha, layout, &tile);
  return tile;
}

struct Frame {
  explicit Frame(PixelLayout layout)
      : layout(layout),
        pixels(640 * 480 * kit::BytesPerPixel(layout)),
        target{pixels.data(), 640 * kit::BytesPerPixel(layout), 640, 480, layout},
        background(Tile(FlatRgba(640, 480, 250, 250, 250), 640, 480, false, layout)),
        shadow(Tile(FlatRgba(320, 120, 40, 40, 40), 320, 120, false, layout)),
        player_alpha(Tile(PlayerRgba(false, false), 320, 240, true, layout)),
        player_key(Tile(PlayerRgba(true, false), 320, 240, false, layout)),
        player_half(Tile(PlayerRgba(false, true), 320, 240, true, layout)) {}
  PixelLayout layout;
  std::vector<std::uint8_t> pixels;
  kit::Surface target;
  kit::TileImage background, shadow, player_alpha, player_key, player_half;
};

Frame& FrameFor(PixelLayout layout) {
  static Frame xrgb(PixelLayout::kXrgb8888);
  static Frame rgb565(PixelLayout::kRgb565);
  return layout == PixelLayout::kXrgb8888 ? xrgb : rgb565;
}

enum Op { kBackground, kShadow, kPlayerAlpha, kPlayerKey, kPlayerHalf, kSquare, kWholeFrame };

const char* OpName(int op) {
  static const char* const names[] = {"background_640x480_copy", "shadow_320x120_copy", "player_320x240_alpha",
                                      "player_320x240_colour_key", "player_320x240_all_half_alpha",
                                      "square_50x50_rect", "whole_frame"};
  return names[op];
}

// Pixels the operation covers, for its memcpy of the same bytes.
std::size_t PixelsOf(int op) {
  switch (op) {
    case kBackground: return 640 * 480;
    case kShadow: return 320 * 120;
    case kSquare: return 50 * 50;
    case kWholeFrame: return 640 * 480 + 320 * 120 + 320 * 240 + 50 * 50;
    default: return 320 * 240;
  }
}

void RunOp(Frame& f, int op) {
  const std::uint32_t red = kit::PackColor(f.layout, 255, 0, 0);
  switch (op) {
    case kBackground: kit::DrawTile(f.target, 0, 0, f.background, false); break;
    case kShadow: kit::DrawTile(f.target, 160, 320, f.shadow, false); break;
    case kPlayerAlpha: kit::DrawTile(f.target, 160, 120, f.player_alpha, true); break;
    case kPlayerKey: kit::DrawTile(f.target, 160, 120, f.player_key, true); break;
    case kPlayerHalf: kit::DrawTile(f.target, 160, 120, f.player_half, true); break;
    case kSquare: kit::FillRect(f.target, 224, 220, 274, 270, red); break;
    case kWholeFrame:
      kit::DrawTile(f.target, 0, 0, f.background, false);
      kit::DrawTile(f.target, 160, 320, f.shadow, false);
      kit::DrawTile(f.target, 160, 120, f.player_alpha, true);
      kit::FillRect(f.target, 224, 220, 274, 270, red);
      break;
  }
}

// Each iteration times a batch of the operation and a batch of memcpy of
// the same bytes, alternately, so both see the same machine load.
void BM_Draw(benchmark::State& state) {
  const auto layout = static_cast<PixelLayout>(state.range(0));
  const int op = static_cast<int>(state.range(1));
  Frame& f = FrameFor(layout);
  const std::size_t bytes = PixelsOf(op) * kit::BytesPerPixel(layout);
  std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
  const int batch = static_cast<int>(std::max<std::size_t>(1, 400'000 / bytes));
  double op_seconds = 0, copy_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) {
      RunOp(f, op);
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < batch; ++i) {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    op_seconds += std::chrono::duration<double>(t1 - t0).count();
    copy_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / batch);
  }
  state.SetLabel(std::string(layout == PixelLayout::kXrgb8888 ? "xrgb8888 " : "rgb565 ") + OpName(op));
  state.counters["x_memcpy"] = op_seconds / copy_seconds;
  state.counters["memcpy_us"] = copy_seconds / static_cast<double>(state.iterations()) / batch * 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * batch * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Draw)
    ->ArgsProduct({{static_cast<int>(PixelLayout::kXrgb8888), static_cast<int>(PixelLayout::kRgb565)},
                   {kBackground, kShadow, kPlayerAlpha, kPlayerKey, kPlayerHalf, kSquare, kWholeFrame}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// --- a walking frame through the recorder ----------------------------------------------------

// The tiles of the frame being walked over, by handle (1 background,
// 2 shadow, 3 player), as the recorder looks them up.
const Frame* walked = nullptr;
const kit::TileImage* real_tiles[4] = {};
const kit::TileImage* WalkedTile(int handle, PixelLayout) {
  if (real_tiles[1]) return real_tiles[handle];
  switch (handle) {
    case 1: return &walked->background;
    case 2: return &walked->shadow;
    case 3: return &walked->player_alpha;
    default: return nullptr;
  }
}

// The game's frame while walking: the background, the shadow and the
// player 8 pixels on from the frame before (back and forth), recorded and
// drawn only where it changed, as PresentFrame does; against a memcpy of
// the changed areas' bytes, alternately, as BM_Draw.
void BM_WalkingFrame(benchmark::State& state) {
  const auto layout = static_cast<PixelLayout>(state.range(0));
  Frame& f = FrameFor(layout);
  walked = &f;
  kit::FrameRecorder recorder(640, 480);
  if (const char* dir = std::getenv("XW_ASSETS"); dir && layout == PixelLayout::kXrgb8888) {
    ImageHandle h[4] = {};
    LoadImageTiles((std::string(dir) + "/haikei_white.bmp").c_str(), 1, 1, 1, 640, 480, &h[1]);
    LoadImageTiles((std::string(dir) + "/kage.bmp").c_str(), 1, 1, 1, 320, 120, &h[2]);
    LoadImageTiles((std::string(dir) + "/jiki.png").c_str(), 1, 1, 1, 320, 240, &h[3]);
    for (int i = 1; i < 4; ++i) real_tiles[i] = kit::FindTile(h[i], layout);
  }
  const kit::TileImage& bg = real_tiles[1] ? *real_tiles[1] : f.background;
  const kit::TileImage& sh = real_tiles[1] ? *real_tiles[2] : f.shadow;
  const kit::TileImage& pl = real_tiles[1] ? *real_tiles[3] : f.player_alpha;
  int x = 100, step = 8;
  const auto frame = [&](kit::ChangedAreas* changed) {
    recorder.Record(kit::DrawCommand::Tile(0, 0, 1, bg, false));
    recorder.Record(kit::DrawCommand::Tile(x, 330, 2, sh, false));
    recorder.Record(kit::DrawCommand::Tile(x, 150, 3, pl, true));
    recorder.Apply(f.target, WalkedTile, changed);
    x += step;
    if (x >= 300 || x <= 20) step = -step;
  };
  kit::ChangedAreas first;
  frame(&first);
  constexpr int kBatch = 16;
  std::int64_t pixels = 0;
  double frame_seconds = 0, copy_seconds = 0;
  std::vector<std::uint8_t> from(640 * 480 * 4, 0x5A), to(640 * 480 * 4);
  for (auto _ : state) {
    std::int64_t batch_pixels = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      kit::ChangedAreas changed;
      frame(&changed);
      batch_pixels += changed.Area();
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    const auto bytes = static_cast<std::size_t>(batch_pixels / kBatch) * kit::BytesPerPixel(layout);
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    pixels += batch_pixels;
    frame_seconds += std::chrono::duration<double>(t1 - t0).count();
    copy_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kBatch);
  }
  state.SetLabel(std::string(layout == PixelLayout::kXrgb8888 ? "xrgb8888" : "rgb565") + " walking_frame");
  state.counters["x_memcpy"] = frame_seconds / copy_seconds;
  state.counters["changed_pixels"] = static_cast<double>(pixels) / static_cast<double>(state.iterations() * kBatch);
}
BENCHMARK(BM_WalkingFrame)
    ->Arg(static_cast<int>(PixelLayout::kXrgb8888))
    ->Arg(static_cast<int>(PixelLayout::kRgb565))
    ->UseManualTime()
    ->MinTime(0.2)
    ->Unit(benchmark::kMicrosecond);

// --- loading -------------------------------------------------------------------------------

class PictureFiles {
 public:
  PictureFiles() {
    char templ[] = "/tmp/bench-pictures-XXXXXX";
    dir_ = ::mkdtemp(templ);
    const std::vector<std::uint8_t> player = PlayerRgba(false, false);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 240;
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, (dir_ / "jiki.png").c_str(), 0, player.data(), 0, nullptr);
    WriteBmp(dir_ / "haikei_white.bmp", 640, 480);
    WriteBmp(dir_ / "kage.bmp", 320, 120);
  }
  ~PictureFiles() { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

 private:
  // 24-bit bottom-up, a gentle pattern so the rows differ.
  static void WriteBmp(const std::filesystem::path& path, int w, int h) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<std::uint8_t> out(54 + static_cast<std::size_t>(row) * h);
    auto put = [&](int at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put(2, static_cast<std::uint32_t>(out.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4);
    put(26, 1, 2), put(28, 24, 2);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &out[54 + static_cast<std::size_t>(y) * row + x * 3];
        p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 250;
      }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
  }
  std::filesystem::path dir_;
};

// Loads the game's three pictures (decode, cut, convert), then releases
// them; x_memcpy compares with a memcpy of their decoded RGBA bytes.
void BM_LoadGamePictures(benchmark::State& state) {
  static PictureFiles files;
  const std::size_t rgba_bytes = (320 * 240 + 640 * 480 + 320 * 120) * 4;
  std::vector<std::uint8_t> from(rgba_bytes, 1), to(rgba_bytes);
  double load_seconds = 0, copy_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ImageHandle jiki = -1, haikei = -1, kage = -1;
    LoadImageTiles(files.Path("jiki.png").c_str(), 1, 1, 1, 320, 240, &jiki);
    LoadImageTiles(files.Path("haikei_white.bmp").c_str(), 1, 1, 1, 640, 480, &haikei);
    LoadImageTiles(files.Path("kage.bmp").c_str(), 1, 1, 1, 320, 120, &kage);
    const auto t1 = Clock::now();
    kit::ReleasePictures();
    if (jiki < 0 || haikei < 0 || kage < 0) state.SkipWithError("a picture did not load");
    const auto t2 = Clock::now();
    std::memcpy(to.data(), from.data(), rgba_bytes);
    benchmark::ClobberMemory();
    const auto t3 = Clock::now();
    load_seconds += std::chrono::duration<double>(t1 - t0).count();
    copy_seconds += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["x_memcpy"] = load_seconds / copy_seconds;
}
BENCHMARK(BM_LoadGamePictures)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadOne(benchmark::State& state) {
  static PictureFiles files;
  const char* names[] = {"jiki.png", "haikei_white.bmp", "kage.bmp"};
  const int sizes[][2] = {{320, 240}, {640, 480}, {320, 120}};
  const int i = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ImageHandle handle = -1;
    LoadImageTiles(files.Path(names[i]).c_str(), 1, 1, 1, sizes[i][0], sizes[i][1], &handle);
    kit::ReleasePictures();
    if (handle < 0) state.SkipWithError("the picture did not load");
  }
  state.SetLabel(names[i]);
}
BENCHMARK(BM_LoadOne)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
