// Picture decoding: files to 8-bit RGBA, whatever their format.
//
// The format is told by the first bytes only ("BM" for BMP, the eight-byte
// signature for PNG). A few bytes of header can declare any picture, so
// nothing large is allocated until three checks have passed: the declared
// size is within the limits below; the file is no larger than any picture
// within them could need; and the file holds enough bytes to describe
// the pixels it declares, by the densest form its encoding has (see each
// decoder). Failures come back as false with a short English reason; the
// caller decides what to log.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_log.h"
#include "pictures/picture_stream.h"

namespace kit {

constexpr int kMaxPictureSide = 32768;
constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;  // decoded RGBA
// No picture within the limits needs a larger file. The largest honest
// one is a PNG of 16-bit RGBA samples stored without compression: twice the
// decoded bytes, plus a filter byte a row and some framing, which the
// 64 MiB added to that covers many times over, with room for the chunks
// that are not image data. A larger file is refused by its size, unread
// (a sparse file can claim gigabytes).
constexpr std::uint64_t kMaxPictureFileBytes = 2 * kMaxPictureBytes + (64ull << 20);

struct DecodedPicture {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  TrackedArray<std::uint8_t> rgba;  // width * height * 4 bytes, top row first

  const std::uint8_t* Pixel(int x, int y) const {
    return rgba.get() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
  }
};

// Whether a picture of this declared size may be decoded; on false `why`
// says which limit it breaks.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height, std::string* why);
// Allocates `picture`'s pixels for its width and height (already checked).
bool AllocatePicture(DecodedPicture* picture, std::string* why);
// Bytes AllocatePicture has been asked for since the program started: a
// statistic by which tests see that a refused file got no pixels at all.
std::uint64_t PictureBytesAllocated();

// The size a picture must have to be worth decoding (a companion alpha
// file must have its picture's). A decoder compares it with the size its
// header declares, right after the header and before any pixel is read or
// allocated; on a difference it fails with `other_size` set and the
// header's size in `declared_width` and `declared_height`.
struct RequiredSize {
  int width = 0;
  int height = 0;
  bool other_size = false;
  int declared_width = 0;
  int declared_height = 0;
};

// Whether the declared size meets `required` (always, when it is null);
// on false `why` and `required` say how it differs.
bool MeetsRequiredSize(std::int64_t width, std::int64_t height, RequiredSize* required, std::string* why);

// The format decoders. Each reads `stream` from its start.
bool DecodeBmp(ByteStream& stream, DecodedPicture* out, std::string* why, RequiredSize* required = nullptr);
bool DecodePng(ByteStream& stream, DecodedPicture* out, std::string* why, RequiredSize* required = nullptr);

// Recognises the format by content and decodes.
bool DecodePicture(ByteStream& stream, DecodedPicture* out, std::string* why, RequiredSize* required = nullptr);

// "jiki.png" -> "jiki_a.png": "_a" before the last '.' of the file's own
// name (a '.' in a folder name does not count); appended when there is none.
std::string CompanionName(const std::string& file);

// Makes `companion`'s red the alpha of `picture`. False (picture unchanged)
// when the sizes differ.
bool ApplyCompanion(DecodedPicture* picture, const DecodedPicture& companion);

// Opens and decodes `file` and its companion alpha file, logging every
// failure with the file's name. Returns false when the picture cannot be
// had (unreadable, undecodable, too large, or a companion of another size;
// the companion's size is taken from its header, so one of another size is
// never decoded).
bool LoadPictureFile(const std::string& file, DecodedPicture* out);

}  // namespace kit
