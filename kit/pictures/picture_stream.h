// The byte source the picture decoders read from: a file opened by name,
// or a block of memory (fuzzing, tests). Reads never go past the end; a
// short read returns what was there, so a truncated file shows as a count
// smaller than asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kit {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to `size` bytes at the current position; returns how many.
  virtual std::size_t Read(void* out, std::size_t size) = 0;
  // Moves to `offset` from the start; false (position unchanged) past the end.
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual std::uint64_t Size() const = 0;

  // Reads exactly `size` bytes or fails.
  bool ReadExact(void* out, std::size_t size) { return Read(out, size) == size; }
};

class MemoryStream final : public ByteStream {
 public:
  MemoryStream(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::size_t Read(void* out, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Position() const override { return position_; }
  std::uint64_t Size() const override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class FileStream final : public ByteStream {
 public:
  enum class OpenResult { kOpened, kMissing, kFailed };

  // Opens `path` for reading, without waiting. kMissing when no such file
  // exists (so a caller can stay quiet about optional files), kFailed for
  // any other reason (no permission, or not a regular file: a folder, a
  // FIFO, a device, a socket). Reads end at the size the file had here.
  OpenResult Open(const char* path);
  // Why the last Open failed, in the system's words.
  const std::string& Why() const { return why_; }
  std::size_t Read(void* out, std::size_t size) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Position() const override { return position_; }
  std::uint64_t Size() const override { return size_; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::string why_;
};

}  // namespace kit
