// Format recognition, size limits and the companion alpha file.
#include "pictures/picture_decode.h"

#include <atomic>
#include <cstring>

#include "os/os.h"

namespace kit {

namespace {
// Running total that only grows: the code here adds to it and never subtracts when a picture is
// freed. It is atomic, so adding from several threads loses no count.
std::atomic<std::uint64_t> g_bytes_allocated{0};
}  // namespace

// Two limits work together: each side, and the RGBA total at 4 bytes a pixel. 8192x8192 needs
// exactly 256 MiB and passes; 32768x32768 passes the side check but needs 4 GiB and fails the
// second.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height, std::string* why) {
  if (width <= 0 || height <= 0) {
    *why = "the picture has no pixels";
    return false;
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    *why = "a side is longer than " + std::to_string(kMaxPictureSide) + " pixels";
    return false;
  }
  // Both sides are at most 2^15 here, so the product cannot overflow.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > kMaxPictureBytes) {
    *why = "the decoded picture would need more than " + std::to_string(kMaxPictureBytes >> 20) + " MiB";
    return false;
  }
  return true;
}

// Width and height must be set in `picture` first. The size check is repeated here so that the
// byte count below comes from positive, bounded sides, whatever the caller did.
bool AllocatePicture(DecodedPicture* picture, std::string* why) {
  if (!PictureSizeAllowed(picture->width, picture->height, why)) return false;
  const auto bytes = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) * 4;
  picture->rgba = KIT_TRACKED_ARRAY(std::uint8_t, bytes);
  // Counted before the null test, so a request that runs out of memory counts too, while a size
  // refused above adds nothing.
  g_bytes_allocated += bytes;
  if (!picture->rgba) {
    *why = "out of memory";
    return false;
  }
  return true;
}

std::uint64_t PictureBytesAllocated() { return g_bytes_allocated; }

bool MeetsRequiredSize(std::int64_t width, std::int64_t height, RequiredSize* required, std::string* why) {
  if (required == nullptr || (width == required->width && height == required->height)) return true;
  // This flag lets LoadPictureFile tell a companion of the wrong size, which fails the load, from
  // a damaged one, which is merely ignored.
  required->other_size = true;
  required->declared_width = static_cast<int>(width);  // within the limits, checked before
  required->declared_height = static_cast<int>(height);
  *why = "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", not " +
         std::to_string(required->width) + "x" + std::to_string(required->height);
  return false;
}

bool DecodePicture(ByteStream& stream, DecodedPicture* out, std::string* why, RequiredSize* required) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The limit comes to 2 * 256 + 64 = 576 MiB, and is tested before the first byte is read.
  if (stream.Size() > kMaxPictureFileBytes) {
    *why = "the file is larger than " + std::to_string(kMaxPictureFileBytes >> 20) +
           " MiB, more than any picture within the limits needs";
    return false;
  }
  std::uint8_t head[8] = {};
  const std::size_t n = stream.Read(head, sizeof head);
  // The decoders read the signature again themselves, so the stream must be back at its start.
  if (!stream.Seek(0)) {
    *why = "the file cannot be read";
    return false;
  }
  if (n >= 2 && head[0] == 'B' && head[1] == 'M') return DecodeBmp(stream, out, why, required);
  // All eight bytes must have been read; `n` keeps a shorter file from being compared by the zeros
  // that fill `head`.
  if (n == 8 && std::memcmp(head, kPngSignature, 8) == 0) return DecodePng(stream, out, why, required);
  *why = "the format is not recognised (neither BMP nor PNG)";
  return false;
}

std::string CompanionName(const std::string& file) {
  const std::size_t slash = file.find_last_of(PathSeparators());
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = file.find_last_of('.');
  // A last dot before the name belongs to a folder: in "art.v2/jiki" the dot is at 3 and the name
  // starts at 7, so the result is "art.v2/jiki_a".
  if (dot == std::string::npos || dot < name_start) return file + "_a";
  return file.substr(0, dot) + "_a" + file.substr(dot);
}

bool ApplyCompanion(DecodedPicture* picture, const DecodedPicture& companion) {
  if (companion.width != picture->width || companion.height != picture->height) return false;
  const std::size_t count = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
  std::uint8_t* dst = picture->rgba.get();
  const std::uint8_t* src = companion.rgba.get();
  // Byte 0 of a companion pixel (red) replaces byte 3 (alpha) of the same pixel. Colours stay as
  // they were; any alpha the picture had is lost, and the companion's own alpha is not read.
  for (std::size_t i = 0; i < count; ++i) dst[i * 4 + 3] = src[i * 4];
  picture->has_alpha = true;
  return true;
}

// Why `stream` could not open `file`, and the folder a relative name was
// taken in: "No such file or directory, in /home/me/game".
std::string OpenFailure(const FileStream& stream, const std::string& file) {
  std::string text = stream.Why().empty() ? "it cannot be read" : stream.Why();
  if (!IsAbsolutePath(file)) {
    const std::string folder = CurrentDirectory();
    text += ", in " + (folder.empty() ? std::string("a working folder whose name cannot be read") : folder);
  }
  return text;
}

// The picture is decoded first because its size is what the companion must match. `out` is reset
// on failures after decoding has begun, so no half-made picture is left in it.
bool LoadPictureFile(const std::string& file, DecodedPicture* out) {
  std::string why;
  {
    FileStream stream;
    if (stream.Open(file.c_str()) != FileStream::OpenResult::kOpened) {
      LogPrintf("Picture %s cannot be opened (%s)\n", file.c_str(), OpenFailure(stream, file).c_str());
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
      LogPrintf("Alpha file %s cannot be opened (%s); %s is used without it\n", companion_file.c_str(),
                OpenFailure(stream, companion_file).c_str(), file.c_str());
      return true;
    case FileStream::OpenResult::kOpened:
      break;
  }
  // The companion's header must declare the picture's size: one of another
  // size fails the load before its pixels are read.
  DecodedPicture companion;
  RequiredSize required{out->width, out->height};
  const bool decoded = DecodePicture(stream, &companion, &why, &required);
  // Damaged data or an unknown format leaves `other_size` false, and the picture is kept as
  // decoded. For a 640x480 picture, a companion declaring 320x240 sets the flag and goes on to the
  // failure below.
  if (!decoded && !required.other_size) {
    LogPrintf("Alpha file %s cannot be decoded (%s); %s is used without it\n", companion_file.c_str(), why.c_str(),
              file.c_str());
    return true;
  }
  // ApplyCompanion runs only after a successful decode, since otherwise `companion` has no pixels.
  // For the same reason the log takes the size from `required` when decoding failed.
  if (!decoded || !ApplyCompanion(out, companion)) {
    LogPrintf("Alpha file %s is %dx%d but %s is %dx%d; the picture is not loaded\n", companion_file.c_str(),
              decoded ? companion.width : required.declared_width,
              decoded ? companion.height : required.declared_height, file.c_str(), out->width, out->height);
    *out = DecodedPicture{};
    return false;
  }
  return true;
}

}  // namespace kit
