// BMP decoding: Windows and OS/2 headers, 1/2/4/8-bit palettes, RLE4 and
// RLE8, 16/24/32-bit pixels with or without bit-field masks, bottom-up and
// top-down rows. A BMP never carries alpha here: every pixel comes out
// opaque, whatever an alpha mask says.
//
// The file is outside input. Every field is checked before it is used, the
// declared size is checked against the picture limits before the pixels
// are allocated, rows are read through a bounded buffer, and RLE commands
// that point outside the picture are dropped rather than followed.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "pictures/picture_decode.h"

namespace kit {
namespace {

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,
};

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Header {
  std::uint32_t pixel_offset = 0;
  std::uint32_t header_size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows stored top row first
  int planes = 1;
  int bit_count = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colors_used = 0;
  bool core = false;  // OS/2 1.x header: three-byte palette entries
  bool has_masks = false;
  std::uint32_t masks[3] = {};
};

// One colour channel given by a bit mask, widened to 8 bits as
// round(v * 255 / max), which is exact for 8-bit fields.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((v * 510 + max) / (2 * static_cast<std::uint64_t>(max)));
  }
};

// Reads the stream a block at a time for the RLE decoder.
class ByteReader {
 public:
  explicit ByteReader(ByteStream& stream) : stream_(stream) {}
  bool Next(std::uint8_t* out) {
    if (pos_ == end_) {
      end_ = stream_.Read(buffer_.data(), buffer_.size());
      pos_ = 0;
      if (end_ == 0) return false;
    }
    *out = buffer_[pos_++];
    return true;
  }

 private:
  ByteStream& stream_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

bool Fail(std::string* why, const char* text) {
  *why = text;
  return false;
}

bool ReadHeader(ByteStream& stream, Header* h, std::string* why) {
  std::uint8_t file_header[14];
  if (!stream.ReadExact(file_header, sizeof file_header)) return Fail(why, "the BMP file header is cut short");
  h->pixel_offset = U32(file_header + 10);

  std::uint8_t info[124] = {};
  if (!stream.ReadExact(info, 4)) return Fail(why, "the BMP info header is cut short");
  h->header_size = U32(info);
  const std::uint32_t size = h->header_size;
  const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
  const bool os2_v2 = !windows && size >= 16 && size <= 64;
  if (size != 12 && !windows && !os2_v2) return Fail(why, "the BMP info header has an unknown size");
  if (!stream.ReadExact(info + 4, size - 4)) return Fail(why, "the BMP info header is cut short");

  if (size == 12) {
    h->core = true;
    h->width = U16(info + 4);
    h->height = U16(info + 6);
    h->planes = U16(info + 8);
    h->bit_count = U16(info + 10);
  } else {
    // Fields past the end of a short OS/2 header stay zero.
    h->width = static_cast<std::int32_t>(U32(info + 4));
    h->height = static_cast<std::int32_t>(U32(info + 8));
    h->planes = U16(info + 12);
    h->bit_count = U16(info + 14);
    h->compression = U32(info + 16);
    h->colors_used = U32(info + 32);
    if (os2_v2 && h->compression > kRle4) return Fail(why, "the OS/2 BMP compression is not supported");
  }
  if (h->planes != 1) return Fail(why, "the BMP plane count is not 1");

  const bool bit_fields = h->compression == kBitFields || h->compression == kAlphaBitFields;
  if (bit_fields) {
    if (h->bit_count != 16 && h->bit_count != 32) return Fail(why, "BMP bit fields need 16 or 32 bits per pixel");
    if (size >= 52) {
      for (int i = 0; i < 3; ++i) h->masks[i] = U32(info + 40 + 4 * i);
    } else {
      // The masks follow a plain 40-byte header (with a fourth, alpha, one
      // for the alpha variant, which a BMP here never uses).
      std::uint8_t masks[16];
      const std::size_t count = h->compression == kAlphaBitFields ? 16 : 12;
      if (!stream.ReadExact(masks, count)) return Fail(why, "the BMP colour masks are cut short");
      for (int i = 0; i < 3; ++i) h->masks[i] = U32(masks + 4 * i);
    }
    h->has_masks = true;
  } else if (h->compression == kRgb) {
    switch (h->bit_count) {
      case 1: case 2: case 4: case 8: case 24: case 32: break;
      case 16: break;
      default: return Fail(why, "the BMP bit count is not supported");
    }
  } else if (h->compression == kRle8) {
    if (h->bit_count != 8) return Fail(why, "BMP RLE8 needs 8 bits per pixel");
  } else if (h->compression == kRle4) {
    if (h->bit_count != 4) return Fail(why, "BMP RLE4 needs 4 bits per pixel");
  } else {
    return Fail(why, "the BMP compression is not supported");
  }
  if (!h->has_masks && h->bit_count == 16) {
    h->masks[0] = 0x7C00;
    h->masks[1] = 0x03E0;
    h->masks[2] = 0x001F;
  } else if (!h->has_masks && h->bit_count == 32) {
    h->masks[0] = 0xFF0000;
    h->masks[1] = 0x00FF00;
    h->masks[2] = 0x0000FF;
  }

  if (h->width <= 0) return Fail(why, "the BMP width is not positive");
  if (h->height == 0) return Fail(why, "the BMP height is zero");
  if (h->height < 0 && (h->compression == kRle8 || h->compression == kRle4)) {
    return Fail(why, "a compressed BMP cannot be stored top row first");
  }
  return true;
}

// Palette entries as RGB triples; indices past the palette read as black.
bool ReadPalette(ByteStream& stream, const Header& h, std::array<std::uint8_t, 256 * 3>* palette,
                 std::string* why) {
  if (h.bit_count > 8) return true;
  const std::uint32_t full = 1u << h.bit_count;
  if (h.colors_used > 256) return Fail(why, "the BMP palette has more than 256 colours");
  const std::uint32_t count = h.colors_used == 0 || h.colors_used > full ? full : h.colors_used;
  const std::size_t entry = h.core ? 3 : 4;
  std::uint8_t raw[256 * 4];
  if (!stream.ReadExact(raw, count * entry)) return Fail(why, "the BMP palette is cut short");
  for (std::uint32_t i = 0; i < count; ++i) {
    (*palette)[i * 3 + 0] = raw[i * entry + 2];
    (*palette)[i * 3 + 1] = raw[i * entry + 1];
    (*palette)[i * 3 + 2] = raw[i * entry + 0];
  }
  return true;
}

// Bytes per stored row of an uncompressed BMP: padded to 32 bits.
std::size_t RowBytes(const Header& h) {
  return (static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.bit_count) + 31) / 32 * 4;
}

void PutIndex(std::uint8_t* out, const std::array<std::uint8_t, 256 * 3>& palette, unsigned index) {
  out[0] = palette[index * 3 + 0];
  out[1] = palette[index * 3 + 1];
  out[2] = palette[index * 3 + 2];
  out[3] = 255;
}

// One row of bit-field pixels (16 or 32 bits each, read by `pixel_at`).
template <typename PixelAt>
void PutMasked(std::uint8_t* dst, int width, const Channel& red, const Channel& green, const Channel& blue,
               PixelAt pixel_at) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = pixel_at(x);
    dst[x * 4 + 0] = red(p);
    dst[x * 4 + 1] = green(p);
    dst[x * 4 + 2] = blue(p);
    dst[x * 4 + 3] = 255;
  }
}

bool DecodeRows(ByteStream& stream, const Header& h, const std::array<std::uint8_t, 256 * 3>& palette,
                DecodedPicture* out, std::string* why) {
  const int width = out->width;
  const int height = out->height;
  const std::size_t row_bytes = RowBytes(h);
  std::vector<std::uint8_t> row(row_bytes);
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
  for (int i = 0; i < height; ++i) {
    if (!stream.ReadExact(row.data(), row_bytes)) return Fail(why, "the BMP pixel data is cut short");
    const int y = h.height > 0 ? height - 1 - i : i;
    std::uint8_t* dst = out->rgba.get() + static_cast<std::size_t>(y) * width * 4;
    const std::uint8_t* src = row.data();
    switch (h.bit_count) {
      case 1: case 2: case 4: case 8: {
        const int bits = h.bit_count;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x) {
          const std::size_t bit = static_cast<std::size_t>(x) * bits;
          const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & mask;
          PutIndex(dst + x * 4, palette, index);
        }
        break;
      }
      case 16:
        PutMasked(dst, width, red, green, blue, [src](int x) { return U16(src + x * 2); });
        break;
      case 24:
        for (int x = 0; x < width; ++x) {
          dst[x * 4 + 0] = src[x * 3 + 2];
          dst[x * 4 + 1] = src[x * 3 + 1];
          dst[x * 4 + 2] = src[x * 3 + 0];
          dst[x * 4 + 3] = 255;
        }
        break;
      case 32:
        PutMasked(dst, width, red, green, blue, [src](int x) { return U32(src + x * 4); });
        break;
      default:
        return Fail(why, "the BMP bit count is not supported");
    }
  }
  return true;
}

// RLE4/RLE8. Rows count from the bottom. Pixels the commands never reach
// stay black; commands reaching past the right or bottom edge are dropped.
bool DecodeRle(ByteStream& stream, const Header& h, const std::array<std::uint8_t, 256 * 3>& palette,
               DecodedPicture* out, std::string* why) {
  const std::int64_t width = out->width;
  const std::int64_t height = out->height;
  for (std::int64_t i = 0; i < width * height; ++i) out->rgba[i * 4 + 3] = 255;
  const bool four = h.compression == kRle4;
  ByteReader in(stream);
  std::int64_t x = 0, y = 0;
  auto put = [&](unsigned index) {
    if (x < width && y < height) {
      PutIndex(out->rgba.get() + ((height - 1 - y) * width + x) * 4, palette, index);
    }
    ++x;
  };
  std::uint8_t a = 0, b = 0;
  while (y < height) {
    if (!in.Next(&a) || !in.Next(&b)) return true;  // data ends early: keep what came
    if (a > 0) {  // a pixels of b (RLE4: its two nibbles in turn), only the part inside the row
      const std::int64_t visible = std::min<std::int64_t>(a, std::max<std::int64_t>(0, width - x));
      for (int k = 0; k < visible; ++k) put(four ? (k % 2 == 0 ? b >> 4 : b & 0xF) : b);
      x += a - visible;
      continue;
    }
    if (b == 0) {  // end of line
      x = 0;
      ++y;
    } else if (b == 1) {  // end of picture
      return true;
    } else if (b == 2) {  // move right and up
      std::uint8_t dx = 0, dy = 0;
      if (!in.Next(&dx) || !in.Next(&dy)) return true;
      x += dx;
      y += dy;
    } else {  // b literal pixels, padded to a 16-bit boundary
      const int bytes = four ? (b + 1) / 2 : b;
      std::uint8_t v = 0;
      for (int k = 0; k < bytes; ++k) {
        if (!in.Next(&v)) return true;
        if (four) {
          put(v >> 4);
          if (k * 2 + 1 < b) put(v & 0xF);
        } else {
          put(v);
        }
      }
      if (bytes % 2 != 0 && !in.Next(&v)) return true;
    }
  }
  (void)why;
  return true;
}

}  // namespace

bool DecodeBmp(ByteStream& stream, DecodedPicture* out, std::string* why, RequiredSize* required) {
  Header h;
  if (!ReadHeader(stream, &h, why)) return false;
  const std::int64_t height = h.height < 0 ? -h.height : h.height;
  if (!PictureSizeAllowed(h.width, height, why)) return false;
  if (!MeetsRequiredSize(h.width, height, required, why)) return false;
  std::array<std::uint8_t, 256 * 3> palette{};
  if (!ReadPalette(stream, h, &palette, why)) return false;
  if (h.pixel_offset != 0 && !stream.Seek(h.pixel_offset)) return Fail(why, "the BMP pixel data lies past the file's end");

  // The pixels must fit in what the file has left, or it is refused before
  // its picture is allocated: a few bytes cannot claim 256 MiB.
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const std::uint64_t data_bytes = stream.Size() - stream.Position();
  const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(height);
  // Uncompressed: every row, as stored.
  if (!rle && data_bytes < RowBytes(h) * static_cast<std::uint64_t>(height)) {
    return Fail(why, "the BMP pixel data is cut short");
  }
  // RLE colours pixels at best by runs, 2 bytes for up to 255 of them, in
  // RLE4 as in RLE8. Ends of line, deltas and the end of the picture leave
  // pixels out for less (a lone end of picture "covers" 256 MiB in 2
  // bytes), but pixels left out have no colour in the file (they stay
  // black here). So n bytes are taken to describe at most 127.5 n pixels:
  // no file that colours every pixel is denser, and one that leaves most of
  // its picture out is refused like the bombs it cannot be told from.
  if (rle && pixels * 2 > data_bytes * 255) return Fail(why, "the BMP RLE data is too short for its picture size");

  DecodedPicture picture;
  picture.width = static_cast<int>(h.width);
  picture.height = static_cast<int>(height);
  if (!AllocatePicture(&picture, why)) return false;
  const bool ok = rle ? DecodeRle(stream, h, palette, &picture, why) : DecodeRows(stream, h, palette, &picture, why);
  if (!ok) return false;
  picture.has_alpha = false;
  *out = std::move(picture);
  return true;
}

}  // namespace kit
