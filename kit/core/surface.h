// A view of pixels in one of the two screen formats the kit draws into.
#pragma once

#include <cstdint>

namespace kit {

enum class PixelLayout {
  kXrgb8888,  // 32 bits: unused 8, red 8, green 8, blue 8
  kRgb565,    // 16 bits: red 5, green 6, blue 5
};

constexpr int BytesPerPixel(PixelLayout layout) {
  return layout == PixelLayout::kXrgb8888 ? 4 : 2;
}

// One colour component brought into 0..255: out of range it is clamped, so
// 256 stays full and -1 stays none instead of wrapping round.
constexpr std::uint32_t ComponentByte(int c) { return static_cast<std::uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c); }

// Packs 8-bit components into `layout`: each component keeps its top bits,
// and every bit that belongs to no colour field is set.
constexpr std::uint32_t PackColor(PixelLayout layout, int r, int g, int b) {
  const std::uint32_t r8 = ComponentByte(r);
  const std::uint32_t g8 = ComponentByte(g);
  const std::uint32_t b8 = ComponentByte(b);
  if (layout == PixelLayout::kXrgb8888) return 0xFF000000u | (r8 << 16) | (g8 << 8) | b8;
  return ((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3);
}

struct Surface {
  std::uint8_t* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::kXrgb8888;

  template <typename Pixel>
  Pixel* Row(int y) const {
    return reinterpret_cast<Pixel*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
  }
};

}  // namespace kit
