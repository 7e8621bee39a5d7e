// Picture decoding: files to 8-bit RGBA, whatever their format.
//
// The format is told by the first bytes only ("BM" for BMP, the eight-byte
// signature for PNG). Every decoder checks the declared size against the
// limits below before it allocates anything large, so a hostile header
// cannot make us reserve gigabytes. Failures come back as false with a
// short English reason; the caller decides what to log.
#pragma once

#include <cstdint>
#include <string>

#include "platform/app_log.h"
#include "platform/picture_stream.h"

namespace kit {

constexpr int kMaxPictureSide = 32768;
constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;  // decoded RGBA

struct DecodedPicture {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  TrackedArray<std::uint8_t> rgba;  // width * height * 4 bytes, top row first

  const std::uint8_t* Pixel(int x, int y) const {
    return rgba.get() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
  }
};

// Lowers (or restores) the decoded-size limit. Only the fuzzer uses it: a
// smaller limit keeps each of its runs short while the same rule is tested.
void SetDecodedByteLimit(std::uint64_t bytes);

// Whether a picture of this declared size may be decoded; on false `why`
// says which limit it breaks.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height, std::string* why);
// Allocates `picture`'s pixels for its width and height (already checked).
bool AllocatePicture(DecodedPicture* picture, std::string* why);

// The format decoders. Each reads `stream` from its start.
bool DecodeBmp(ByteStream& stream, DecodedPicture* out, std::string* why);
bool DecodePng(ByteStream& stream, DecodedPicture* out, std::string* why);

// Recognises the format by content and decodes.
bool DecodePicture(ByteStream& stream, DecodedPicture* out, std::string* why);

// "jiki.png" -> "jiki_a.png": "_a" before the last '.' of the file's own
// name (a '.' in a folder name does not count); appended when there is none.
std::string CompanionName(const std::string& file);

// Makes `companion`'s red the alpha of `picture`. False (picture unchanged)
// when the sizes differ.
bool ApplyCompanion(DecodedPicture* picture, const DecodedPicture& companion);

// Opens and decodes `file` and its companion alpha file, logging every
// failure with the file's name. Returns false when the picture cannot be
// had (unreadable, undecodable, too large, or a companion of another size).
bool LoadPictureFile(const std::string& file, DecodedPicture* out);

}  // namespace kit
