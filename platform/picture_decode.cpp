// Format recognition, size limits and the companion alpha file.
#include "platform/picture_decode.h"

#include <cstring>

namespace kit {

namespace {
std::uint64_t g_decoded_byte_limit = kMaxPictureBytes;
}  // namespace

// Affects only size checks made afterwards. The refusal message gives whole MiB rounded down, so a
// limit of 1,500,000 bytes reads as 1 MiB.
void SetDecodedByteLimit(std::uint64_t bytes) { g_decoded_byte_limit = bytes; }

bool PictureSizeAllowed(std::int64_t width, std::int64_t height, std::string* why) {
  // Must come before the casts to unsigned below, which would turn a negative side into a huge
  // one.
  if (width <= 0 || height <= 0) {
    *why = "the picture has no pixels";
    return false;
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    *why = "a side is longer than " + std::to_string(kMaxPictureSide) + " pixels";
    return false;
  }
  // Both sides are at most 2^15 here, so the product cannot overflow.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > g_decoded_byte_limit) {
    *why = "the decoded picture would need more than " + std::to_string(g_decoded_byte_limit >> 20) + " MiB";
    return false;
  }
  return true;
}

// The caller sets width and height first. The size check precedes the multiplication; 640x480 then
// takes 1,228,800 bytes.
bool AllocatePicture(DecodedPicture* picture, std::string* why) {
  if (!PictureSizeAllowed(picture->width, picture->height, why)) return false;
  const auto bytes = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) * 4;
  picture->rgba = KIT_TRACKED_ARRAY(std::uint8_t, bytes);
  if (!picture->rgba) {
    *why = "out of memory";
    return false;
  }
  return true;
}

// The format is told from the first bytes, never from a file name.
bool DecodePicture(ByteStream& stream, DecodedPicture* out, std::string* why) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t head[8] = {};
  const std::size_t n = stream.Read(head, sizeof head);
  // Back to the start, so that the decoder reads the signature again as part of the file.
  if (!stream.Seek(0)) {
    *why = "the file cannot be read";
    return false;
  }
  // `n` guards against short files: two bytes are enough to choose BMP, while PNG needs all eight.
  if (n >= 2 && head[0] == 'B' && head[1] == 'M') return DecodeBmp(stream, out, why);
  if (n == 8 && std::memcmp(head, kPngSignature, 8) == 0) return DecodePng(stream, out, why);
  *why = "the format is not recognised (neither BMP nor PNG)";
  return false;
}

std::string CompanionName(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = file.find_last_of('.');
  // A dot in a directory name is no extension: "art/hero.png" gives "art/hero_a.png", but
  // "v1.2/hero" (dot at 2, name from 5) gives "v1.2/hero_a".
  if (dot == std::string::npos || dot < name_start) return file + "_a";
  return file.substr(0, dot) + "_a" + file.substr(dot);
}

// Sizes must match exactly; otherwise the picture is left untouched.
bool ApplyCompanion(DecodedPicture* picture, const DecodedPicture& companion) {
  if (companion.width != picture->width || companion.height != picture->height) return false;
  const std::size_t count = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
  std::uint8_t* dst = picture->rgba.get();
  const std::uint8_t* src = companion.rgba.get();
  // The companion's first channel becomes alpha and its own alpha is ignored: for pixel 2, byte 8
  // goes to byte 11.
  for (std::size_t i = 0; i < count; ++i) dst[i * 4 + 3] = src[i * 4];
  picture->has_alpha = true;
  return true;
}

// False means no usable picture. A companion that is missing, unopenable or undecodable still
// gives true, with the picture as decoded; one of another size fails the whole load.
bool LoadPictureFile(const std::string& file, DecodedPicture* out) {
  std::string why;
  {
    // Scoped so that this stream is gone before the companion's is opened.
    FileStream stream;
    if (stream.Open(file.c_str()) != FileStream::OpenResult::kOpened) {
      LogPrintf("Picture %s cannot be opened\n", file.c_str());
      return false;
    }
    if (!DecodePicture(stream, out, &why)) {
      LogPrintf("Picture %s cannot be decoded: %s\n", file.c_str(), why.c_str());
      *out = DecodedPicture{};
      return false;
    }
  }

  const std::string companion_file = CompanionName(file);
  FileStream stream;
  switch (stream.Open(companion_file.c_str())) {
    case FileStream::OpenResult::kMissing:
      return true;  // the usual case: no companion, nothing to say
    case FileStream::OpenResult::kFailed:
      LogPrintf("Alpha file %s cannot be opened; %s is used without it\n", companion_file.c_str(), file.c_str());
      return true;
    case FileStream::OpenResult::kOpened:
      break;
  }
  DecodedPicture companion;
  if (!DecodePicture(stream, &companion, &why)) {
    LogPrintf("Alpha file %s cannot be decoded (%s); %s is used without it\n", companion_file.c_str(), why.c_str(),
              file.c_str());
    return true;
  }
  if (!ApplyCompanion(out, companion)) {
    // Logged before the reset below, which replaces the sizes printed here.
    LogPrintf("Alpha file %s is %dx%d but %s is %dx%d; the picture is not loaded\n", companion_file.c_str(),
              companion.width, companion.height, file.c_str(), out->width, out->height);
    *out = DecodedPicture{};
    return false;
  }
  return true;
}

}  // namespace kit
