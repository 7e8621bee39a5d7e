// File and memory byte sources for the picture decoders.
#include "platform/picture_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kit {

// Copies at most what is left, so a short count means the end was reached: with 10 bytes and
// position 8, asking for 4 gives 2. Read and Seek both keep position_ within size_, or this
// subtraction would wrap.
std::size_t MemoryStream::Read(void* out, std::size_t size) {
  const std::size_t available = size_ - position_;
  const std::size_t n = size < available ? size : available;
  if (n > 0) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

// The end itself is a valid offset; the next Read there returns 0.
bool MemoryStream::Seek(std::uint64_t offset) {
  if (offset > size_) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

FileStream::OpenResult FileStream::Open(const char* path) {
  // Cleared first, so after a failed open Read gives 0 and Seek false.
  file_.reset();
  size_ = 0;
  position_ = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return errno == ENOENT || errno == ENOTDIR ? OpenResult::kMissing : OpenResult::kFailed;
  file_.reset(file);
  // Only regular files: a folder opens under Linux, and a pipe or device
  // could hand us endless bytes.
  struct stat info {};
  // Asks about the opened descriptor, not the path, which could name another file by now.
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    file_.reset();
    return OpenResult::kFailed;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  return OpenResult::kOpened;
}

std::size_t FileStream::Read(void* out, std::size_t size) {
  if (!file_ || size == 0) return 0;
  const std::size_t n = std::fread(out, 1, size, file_.get());
  position_ += n;
  return n;
}

bool FileStream::Seek(std::uint64_t offset) {
  if (!file_ || offset > size_) return false;
  // Relies on Read advancing position_ by what fread returned.
  if (offset == position_) return true;
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  position_ = offset;
  return true;
}

}  // namespace kit
