// Picture files for the picture and drawing tests: a small PNG writer and
// reader on libpng's own API (independent of the kit's loader), a 24-bit
// BMP writer, hand-made hostile files (RLE and PNG bombs, FIFOs, sockets),
// and a watchdog that frees a reader stuck on a FIFO.
#pragma once

#include <png.h>
#include <zlib.h>
#ifndef _WIN32  // FIFOs and sockets: for the POSIX tests only
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace picture_test {

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
  Rgba At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct PngRecipe {
  int width = 1, height = 1;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;  // width * height * channels, one per sample, top row first
  std::vector<png_color> palette;
  std::vector<std::uint8_t> trns_alpha;  // palette transparency
  bool trns_color = false;               // grey or RGB transparency colour
  png_color_16 trns_value{};
};

inline int Channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// Writes `recipe` as a PNG file. Samples are packed MSB first for depths
// below 8 and big-endian for 16.
inline bool WritePng(const std::filesystem::path& path, const PngRecipe& recipe) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = Channels(recipe.color_type);
  const std::size_t row_bytes = (static_cast<std::size_t>(recipe.width) * channels * recipe.bit_depth + 7) / 8;
  std::vector<std::vector<std::uint8_t>> rows(recipe.height, std::vector<std::uint8_t>(row_bytes));
  for (int y = 0; y < recipe.height; ++y) {
    for (int i = 0; i < recipe.width * channels; ++i) {
      const std::uint16_t v = recipe.samples[static_cast<std::size_t>(y) * recipe.width * channels + i];
      if (recipe.bit_depth == 16) {
        rows[y][i * 2] = static_cast<std::uint8_t>(v >> 8);
        rows[y][i * 2 + 1] = static_cast<std::uint8_t>(v);
      } else if (recipe.bit_depth == 8) {
        rows[y][i] = static_cast<std::uint8_t>(v);
      } else {
        const int bit = i * recipe.bit_depth;
        rows[y][bit / 8] |= static_cast<std::uint8_t>(v << (8 - recipe.bit_depth - bit % 8));
      }
    }
  }
  std::vector<png_bytep> row_pointers;
  for (auto& row : rows) row_pointers.push_back(row.data());
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bit_depth, recipe.color_type,
               recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!recipe.palette.empty()) png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
  if (!recipe.trns_alpha.empty()) {
    png_set_tRNS(png, info, recipe.trns_alpha.data(), static_cast<int>(recipe.trns_alpha.size()), nullptr);
  } else if (recipe.trns_color) {
    png_set_tRNS(png, info, nullptr, 0, &recipe.trns_value);
  }
  png_write_info(png, info);
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// An 8-bit RGBA picture as a PNG (colour type 6), or RGB (2) when `alpha` is false.
inline bool WriteRgbaPng(const std::filesystem::path& path, const RgbaImage& image, bool alpha = true) {
  PngRecipe recipe;
  recipe.width = image.width;
  recipe.height = image.height;
  recipe.color_type = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  for (const Rgba& p : image.pixels) {
    recipe.samples.insert(recipe.samples.end(), {p.r, p.g, p.b});
    if (alpha) recipe.samples.push_back(p.a);
  }
  return WritePng(path, recipe);
}

// A 24-bit bottom-up BMP with a 40-byte header.
inline std::string BmpBytes(const RgbaImage& image) {
  const int row_bytes = (image.width * 3 + 3) / 4 * 4;
  const std::uint32_t data_size = static_cast<std::uint32_t>(row_bytes * image.height);
  std::string out(54 + data_size, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(image.width));
  put32(22, static_cast<std::uint32_t>(image.height));
  out[26] = 1;
  out[28] = 24;
  put32(34, data_size);
  for (int y = 0; y < image.height; ++y) {
    const std::size_t row = 54 + static_cast<std::size_t>(image.height - 1 - y) * row_bytes;
    for (int x = 0; x < image.width; ++x) {
      const Rgba p = image.At(x, y);
      out[row + x * 3 + 0] = static_cast<char>(p.b);
      out[row + x * 3 + 1] = static_cast<char>(p.g);
      out[row + x * 3 + 2] = static_cast<char>(p.r);
    }
  }
  return out;
}

inline bool WriteBmp(const std::filesystem::path& path, const RgbaImage& image) {
  const std::string bytes = BmpBytes(image);
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Reads a PNG as 8-bit RGBA through libpng's plain transforms (no gamma
// handling), the way reference pictures are meant to be read.
inline bool ReadPngReference(const std::filesystem::path& path, RgbaImage* out) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = static_cast<int>(png_get_image_width(png, info));
  out->height = static_cast<int>(png_get_image_height(png, info));
  out->pixels.assign(static_cast<std::size_t>(out->width) * out->height, Rgba{});
  for (int y = 0; y < out->height; ++y) rows.push_back(reinterpret_cast<png_bytep>(&out->pixels[static_cast<std::size_t>(y) * out->width]));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

// A picture whose every pixel differs from its neighbours, to catch
// off-by-one cuts and offsets.
inline RgbaImage Gradient(int width, int height, bool vary_alpha = false) {
  RgbaImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels.push_back(Rgba{static_cast<std::uint8_t>(x * 7 + 8), static_cast<std::uint8_t>(y * 11 + 8),
                                  static_cast<std::uint8_t>((x + y) * 5 + 8),
                                  static_cast<std::uint8_t>(vary_alpha ? (x * 37 + y * 13) % 256 : 255)});
    }
  }
  return image;
}

// --- Hand-made files ---------------------------------------------------------

inline void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

inline std::string Be32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// An RLE BMP (8 bits, or 4) with a black palette and `rle` as its pixel
// data. The default data is a lone "end of picture": the smallest file
// that declares a width x height picture (1,080 bytes for 8 bits).
inline std::string RleBmpBytes(int width, int height, int bits = 8, const std::string& rle = std::string("\0\1", 2)) {
  const std::uint32_t colours = 1u << bits;
  const std::uint32_t offset = 14 + 40 + colours * 4;
  std::string out(offset, '\0');
  out[0] = 'B';
  out[1] = 'M';
  PutLe32(out, 2, static_cast<std::uint32_t>(offset + rle.size()));
  PutLe32(out, 10, offset);
  PutLe32(out, 14, 40);
  PutLe32(out, 18, static_cast<std::uint32_t>(width));
  PutLe32(out, 22, static_cast<std::uint32_t>(height));
  out[26] = 1;
  out[28] = static_cast<char>(bits);
  PutLe32(out, 30, bits == 8 ? 1 : 2);  // RLE8 or RLE4
  PutLe32(out, 34, static_cast<std::uint32_t>(rle.size()));
  PutLe32(out, 46, colours);
  return out + rle;
}

// zlib data of `raw` at the strongest compression.
inline std::string Deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// One PNG chunk: length, type, data, CRC.
inline std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Be32(static_cast<std::uint32_t>(data.size())) + body + Be32(static_cast<std::uint32_t>(crc));
}

// The PNG signature and an IHDR of 8-bit samples, not interlaced.
inline std::string PngHead(std::uint32_t width, std::uint32_t height, int color_type) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", Be32(width) + Be32(height) + std::string{8, static_cast<char>(color_type), 0, 0, 0});
}

// A whole PNG: head, `zlib_data` as one IDAT chunk, IEND.
inline std::string PngBytes(std::uint32_t width, std::uint32_t height, int color_type, const std::string& zlib_data) {
  return PngHead(width, height, color_type) + PngChunk("IDAT", zlib_data) + PngChunk("IEND", "");
}

#ifndef _WIN32
// Puts a FIFO at `path` in place of whatever was there.
inline bool MakeFifo(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Puts a Unix socket at `path` (bound, then closed: the file stays).
inline bool MakeSocketFile(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Catches a hang on a FIFO without hanging the test run. If the watchdog
// still lives when `deadline` has passed, it notes that it fired and from
// then on, every 50 ms, opens each FIFO among `paths` for writing and
// closes it again: that ends a reader's blocking open() (and hands a
// blocked read an end of file), so the guarded code returns and the test
// fails on fired() instead of stalling.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::vector<std::filesystem::path> paths,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10))
      : paths_(std::move(paths)), thread_([this, deadline] { Watch(deadline); }) {}
  ~FifoWatchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  bool fired() const { return fired_; }

 private:
  void Watch(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, deadline, [this] { return stop_; })) return;
    fired_ = true;
    while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; })) {
      for (const std::filesystem::path& path : paths_) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }

  std::vector<std::filesystem::path> paths_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;  // last: it starts once the members above exist
};

#endif  // _WIN32

}  // namespace picture_test
