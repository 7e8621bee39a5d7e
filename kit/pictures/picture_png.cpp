// PNG decoding through libpng, reading over the kit's byte stream.
//
// libpng reports errors by longjmp back to the setjmp in ReadPng. Nothing
// that owns memory may live in a frame that jump skips, so ReadPng and the
// callbacks it hands to libpng use only plain locals; the pixel buffer is
// owned by the DecodedPicture of the caller (DecodePng), which sits above
// the setjmp and is never skipped. Every image comes out as 8-bit RGBA:
// palettes, grey and small depths are expanded, 16-bit samples scaled down,
// transparency chunks turned into alpha and interlaced images assembled.
//
// Before the picture is allocated, the file must hold enough image data
// for it: deflate turns one byte into at most 1032 (a 258-byte copy coded
// in a 1-bit length and a 1-bit distance; zlib's best, on zeros, is about
// 1028), so IDAT chunks of n bytes inflate to at most 1032 n bytes of rows.
// A PNG declaring more is refused without being decoded; one that passes
// and still runs out of data fails in libpng ("Not enough image data") as
// soon as it does.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>

#include "pictures/picture_decode.h"

namespace kit {
namespace {

// Everything ReadPng shares with libpng's callbacks and its caller. Plain
// data only: it is touched on both sides of a longjmp.
struct PngJob {
  ByteStream* stream;
  DecodedPicture* picture;  // allocated through AllocateFor, owned by the caller
  std::string* why;
  RequiredSize* required;   // null when any size will do
  bool (*allocate)(PngJob* job, std::uint32_t width, std::uint32_t height);
  char error[160];
  png_structp png;
  png_infop info;
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {
  // Warnings (bad ancillary chunks, odd gamma) do not stop the picture.
}

void OnPngRead(png_structp png, png_bytep data, png_size_t size) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->stream->Read(data, size) != size) png_error(png, "the PNG file is cut short");
}

constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kInflateSlack = 1024;  // bytes of rows allowed beyond the ratio

// Bytes the image data inflates to: in each pass (seven when interlaced,
// else one) each row is a filter byte and the row's packed pixels.
std::uint64_t InflatedBytes(std::uint32_t width, std::uint32_t height, unsigned bits_per_pixel, bool interlaced) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  std::uint64_t total = 0;
  for (const Pass& pass : interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
    if (width <= pass.x0 || height <= pass.y0) continue;
    const std::uint64_t columns = (width - pass.x0 + pass.dx - 1) / pass.dx;
    const std::uint64_t rows = (height - pass.y0 + pass.dy - 1) / pass.dy;
    total += rows * (1 + (columns * bits_per_pixel + 7) / 8);
  }
  return total;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The image data the stream holds, counted until it reaches `enough`: the
// IDAT chunks from the first one up to a chunk of another type (libpng
// takes pixels from no further), each by its length as far as the file
// really goes. Reads chunk headers only, then returns the stream to where
// it was. Plain locals only: it runs under ReadPng's setjmp.
std::uint64_t ImageDataBytes(ByteStream& stream, std::uint64_t enough) {
  const std::uint64_t resume = stream.Position();
  std::uint64_t total = 0;
  std::uint64_t at = 8;  // after the signature
  bool in_image_data = false;
  std::uint8_t header[8];
  while (total < enough && stream.Seek(at) && stream.ReadExact(header, sizeof header)) {
    const std::uint32_t length = Be32(header);
    if (length > 0x7FFFFFFFu) break;  // not a chunk libpng accepts
    const bool idat = std::memcmp(header + 4, "IDAT", 4) == 0;
    if (in_image_data && !idat) break;
    if (idat) {
      in_image_data = true;
      total += std::min<std::uint64_t>(length, stream.Size() - stream.Position());
    }
    if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    at += 12 + static_cast<std::uint64_t>(length);  // length, type, data, CRC
  }
  if (!stream.Seek(resume)) return 0;
  return total;
}

// Returns true on success. Only plain locals, see the file comment.
bool ReadPng(PngJob* job) {
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
  if (job->png == nullptr) {
    std::snprintf(job->error, sizeof job->error, "libpng could not start");
    return false;
  }
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) {
    png_destroy_read_struct(&job->png, nullptr, nullptr);
    std::snprintf(job->error, sizeof job->error, "libpng could not start");
    return false;
  }
  if (setjmp(png_jmpbuf(job->png)) != 0) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  png_set_read_fn(job->png, job, OnPngRead);
  // png_read_info allocates nothing by the picture's size (libpng's row
  // buffers come with png_read_update_info), so the limits are checked
  // right after it, before anything large exists.
  png_read_info(job->png, job->info);

  const png_uint_32 width = png_get_image_width(job->png, job->info);
  const png_uint_32 height = png_get_image_height(job->png, job->info);
  if (!PictureSizeAllowed(width, height, job->why) || !MeetsRequiredSize(width, height, job->required, job->why)) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  const std::uint64_t inflated =
      InflatedBytes(width, height, png_get_channels(job->png, job->info) * png_get_bit_depth(job->png, job->info),
                    png_get_interlace_type(job->png, job->info) != PNG_INTERLACE_NONE);
  const std::uint64_t needed =
      inflated <= kInflateSlack ? 0 : (inflated - kInflateSlack + kDeflateMaxRatio - 1) / kDeflateMaxRatio;
  if (ImageDataBytes(*job->stream, needed) < needed) {
    *job->why = "the PNG image data is too short for its picture size";
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  const int color_type = png_get_color_type(job->png, job->info);
  const bool trns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  job->picture->has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || trns;

  png_set_expand(job->png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(job->png);
  png_set_gray_to_rgb(job->png);
  png_set_add_alpha(job->png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha is there
  const int passes = png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  if (png_get_rowbytes(job->png, job->info) != static_cast<png_size_t>(width) * 4) {
    png_error(job->png, "the PNG rows did not come out as RGBA");
  }

  if (!job->allocate(job, width, height)) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  // Rows straight into the picture; interlaced passes refine them in place.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(job->png, job->picture->rgba.get() + static_cast<std::size_t>(y) * width * 4, nullptr);
    }
  }
  png_read_end(job->png, nullptr);
  png_destroy_read_struct(&job->png, &job->info, nullptr);
  return true;
}

bool AllocateFor(PngJob* job, std::uint32_t width, std::uint32_t height) {
  if (!PictureSizeAllowed(width, height, job->why)) return false;
  job->picture->width = static_cast<int>(width);
  job->picture->height = static_cast<int>(height);
  return AllocatePicture(job->picture, job->why);
}

}  // namespace

bool DecodePng(ByteStream& stream, DecodedPicture* out, std::string* why, RequiredSize* required) {
  DecodedPicture picture;
  why->clear();
  PngJob job{&stream, &picture, why, required, AllocateFor, {}, nullptr, nullptr};
  if (!ReadPng(&job)) {
    if (why->empty()) *why = job.error;
    return false;
  }
  *out = std::move(picture);
  return true;
}

}  // namespace kit
