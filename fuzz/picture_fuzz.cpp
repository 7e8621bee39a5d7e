// libFuzzer harness over the picture loader: BMP and PNG decoding, the
// companion alpha file, the tile cut, conversion and drawing.
//
// An input is one picture file, or two joined by kPairMarker: the picture
// and its companion "_a" file. Each input goes through the in-memory
// decoders and then, as real files in a private folder, through
// LoadImageTiles itself; whatever decodes is cut, converted for both screen
// layouts and drawn at clipped positions with both flags.
//
// The decoders run with their real limits. No picture is larger than its
// file's bytes can describe (see kit/pictures/picture_decode.h), so a large
// picture needs a large input and most runs stay short; what each decode
// asked for is checked against that bound, refused inputs included.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "platform/kit_internal.h"
#include "pictures/picture_decode.h"
#include "pictures/picture_table.h"
#include "draw/tile_form.h"
#include <actionkit.h>

namespace {

constexpr char kPairMarker[] = "#PAIR_a#";
constexpr std::size_t kMarkerSize = sizeof kPairMarker - 1;
// Pictures larger than this are decoded but not converted or drawn, to
// keep each run short; the decoders' own limits are what is tested there.
constexpr std::int64_t kMaxDrawnPixels = 1 << 16;

// The private folder for the loader's files, removed at exit. A plain
// array, so that it outlives every destructor that runs at exit.
char g_folder[] = "/tmp/picture-fuzz-XXXXXX";

const char* Folder() {
  static const bool made = [] {
    if (::mkdtemp(g_folder) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return true;
  }();
  (void)made;
  return g_folder;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void DrawEverywhere(const kit::TileImage& tile, std::vector<std::uint8_t>* pixels, std::uint8_t seed) {
  kit::Surface target{pixels->data(), 640 * kit::BytesPerPixel(tile.layout), 640, 480, tile.layout};
  const int positions[][2] = {
      {0, 0}, {-tile.width / 2, -tile.height / 2}, {639 - seed, 479 - seed}, {seed - 300, seed * 2 - 100}};
  for (const auto& p : positions) {
    kit::DrawTile(target, p[0], p[1], tile, false);
    kit::DrawTile(target, p[0], p[1], tile, true);
  }
}

void ConvertAndDraw(const kit::DecodedPicture& picture, std::uint8_t seed) {
  if (static_cast<std::int64_t>(picture.width) * picture.height > kMaxDrawnPixels) return;
  static std::vector<std::uint8_t> pixels(640 * 480 * 4);
  // A grid of tiles whose size follows the input, cut as LoadImageTiles cuts.
  const int tile_w = 1 + seed % 97, tile_h = 1 + seed % 61;
  const int across = (picture.width + tile_w - 1) / tile_w;
  const int down = (picture.height + tile_h - 1) / tile_h;
  const int count = across * down < 4 ? across * down : 4;
  std::vector<kit::TileRect> rects;
  std::string why;
  if (!kit::CutTiles(picture.width, picture.height, count, across, down, tile_w, tile_h, &rects, &why)) std::abort();
  rects.push_back(kit::TileRect{0, 0, picture.width, picture.height});
  for (const kit::TileRect& r : rects) {
    for (kit::PixelLayout layout : {kit::PixelLayout::kXrgb8888, kit::PixelLayout::kRgb565}) {
      kit::TileImage tile;
      if (!kit::BuildTileImage(picture.Pixel(r.x, r.y), static_cast<std::size_t>(picture.width) * 4, r.width,
                               r.height, picture.has_alpha, layout, &tile)) {
        continue;
      }
      DrawEverywhere(tile, &pixels, seed);
    }
  }
}

// The most pixels `size` bytes can describe in any format: PNG rows of one
// bit a pixel, inflated at deflate's best (1032:1, with the decoder's
// slack). Uncompressed BMP rows and RLE runs are far less dense.
std::uint64_t MostPixelsFor(std::size_t size) { return 8 * (1032 * static_cast<std::uint64_t>(size) + 1024); }

bool Decode(const std::uint8_t* data, std::size_t size, kit::DecodedPicture* out,
            kit::RequiredSize* required = nullptr) {
  kit::MemoryStream stream(data, size);
  std::string why;
  const std::uint64_t allocated_before = kit::PictureBytesAllocated();
  const bool ok = kit::DecodePicture(stream, out, &why, required);
  if ((kit::PictureBytesAllocated() - allocated_before) / 4 > MostPixelsFor(size)) std::abort();
  if (!ok) {
    if (why.empty()) std::abort();  // every refusal says why
    if (required != nullptr && required->other_size && required->declared_width == required->width &&
        required->declared_height == required->height) {
      std::abort();  // refused for a size that was the one required
    }
    return false;
  }
  if (out->width <= 0 || out->height <= 0 || out->width > kit::kMaxPictureSide || out->height > kit::kMaxPictureSide) {
    std::abort();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* picture_data = data;
  std::size_t picture_size = size;
  const std::uint8_t* companion_data = nullptr;
  std::size_t companion_size = 0;
  const void* marker = memmem(data, size, kPairMarker, kMarkerSize);
  if (marker != nullptr) {
    picture_size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - data);
    companion_data = data + picture_size + kMarkerSize;
    companion_size = size - picture_size - kMarkerSize;
  }
  const std::uint8_t seed = size > 0 ? data[size - 1] : 0;

  // In memory: the decoders, the companion rule, conversion and drawing.
  kit::DecodedPicture picture;
  if (Decode(picture_data, picture_size, &picture)) {
    if (companion_data != nullptr) {
      // As the loader does: the companion must declare the picture's size.
      kit::DecodedPicture companion;
      kit::RequiredSize required{picture.width, picture.height};
      if (Decode(companion_data, companion_size, &companion, &required) && !kit::ApplyCompanion(&picture, companion)) {
        std::abort();  // decoded at another size than the one required
      }
    }
    ConvertAndDraw(picture, seed);
  }

  // As files, through the public loader and the handle table.
  const std::string path = std::string(Folder()) + "/picture.img";
  const std::string companion_path = std::string(Folder()) + "/picture_a.img";
  WriteBytes(path, picture_data, picture_size);
  if (companion_data != nullptr) {
    WriteBytes(companion_path, companion_data, companion_size);
  } else {
    ::unlink(companion_path.c_str());
  }
  ImageHandle handles[2] = {-1, -1};
  if (LoadImageTiles(path.c_str(), 2, 2, 1, 1 + seed % 40, 1 + seed % 30, handles) == 0) {
    for (ImageHandle h : handles) {
      if (kit::FindTile(h, kit::PixelLayout::kRgb565) == nullptr) std::abort();
    }
  } else if (handles[0] != -1 || handles[1] != -1) {
    std::abort();  // a failed load stores no handle
  }
  kit::ReleasePictures();
  return 0;
}
