// File and memory byte sources for the picture decoders.
#include "pictures/picture_stream.h"

#include <cstring>

#include "os/os.h"

namespace kit {

std::size_t MemoryStream::Read(void* out, std::size_t size) {
  const std::size_t available = size_ - position_;
  const std::size_t n = size < available ? size : available;
  if (n > 0) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

bool MemoryStream::Seek(std::uint64_t offset) {
  if (offset > size_) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

FileStream::OpenResult FileStream::Open(const char* path) {
  file_.reset();
  why_.clear();
  size_ = 0;
  position_ = 0;
  std::FILE* file = nullptr;
  bool missing = false;
  if (!OpenPlainFileForReading(path, &file, &size_, &missing, &why_)) {
    return missing ? OpenResult::kMissing : OpenResult::kFailed;
  }
  file_.reset(file);
  return OpenResult::kOpened;
}

std::size_t FileStream::Read(void* out, std::size_t size) {
  // Never past the size the file had when opened: a file that grows
  // meanwhile gives no more, and one that claims no size (under /proc)
  // reads as empty.
  if (!file_ || position_ >= size_) return 0;
  if (size > size_ - position_) size = static_cast<std::size_t>(size_ - position_);
  if (size == 0) return 0;
  const std::size_t n = std::fread(out, 1, size, file_.get());
  position_ += n;
  return n;
}

bool FileStream::Seek(std::uint64_t offset) {
  if (!file_ || offset > size_) return false;
  if (offset == position_) return true;
  if (!SeekFile(file_.get(), offset)) return false;
  position_ = offset;
  return true;
}

}  // namespace kit
