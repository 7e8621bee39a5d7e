// PNG decoding through libpng, reading over the kit's byte stream.
//
// libpng reports errors by longjmp back to the setjmp in ReadPng. Nothing
// that owns memory may live in a frame that jump skips, so ReadPng and the
// callbacks it hands to libpng use only plain locals; the pixel buffer is
// owned by the DecodedPicture of the caller (DecodePng), which sits above
// the setjmp and is never skipped. Every image comes out as 8-bit RGBA:
// palettes, grey and small depths are expanded, 16-bit samples scaled down,
// transparency chunks turned into alpha and interlaced images assembled.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/picture_decode.h"

namespace kit {
namespace {

// Everything ReadPng shares with libpng's callbacks and its caller. Plain
// data only: it is touched on both sides of a longjmp.
struct PngJob {
  ByteStream* stream;
  DecodedPicture* picture;  // allocated through AllocateFor, owned by the caller
  std::string* why;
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
  if (!PictureSizeAllowed(width, height, job->why)) {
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

bool DecodePng(ByteStream& stream, DecodedPicture* out, std::string* why) {
  DecodedPicture picture;
  why->clear();
  PngJob job{&stream, &picture, why, AllocateFor, {}, nullptr, nullptr};
  if (!ReadPng(&job)) {
    if (why->empty()) *why = job.error;
    return false;
  }
  *out = std::move(picture);
  return true;
}

}  // namespace kit
