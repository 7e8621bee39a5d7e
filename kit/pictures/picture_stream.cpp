// File and memory byte sources for the picture decoders.
#include "pictures/picture_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  size_ = 0;
  position_ = 0;
  // Without O_NONBLOCK, opening a FIFO waits for a writer (for ever, if
  // none comes) and some devices wait for a line; with it, the open returns
  // at once, and the type of what was really opened (a link counts as the
  // file it names) decides.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OpenResult::kMissing : OpenResult::kFailed;
  // Only regular files: a folder opens under Linux, and a pipe or a device
  // could hand us endless bytes.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  // Blocking reads again: stdio takes "try again" for an error.
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* file = flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  file_.reset(file);
  size_ = static_cast<std::uint64_t>(info.st_size);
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
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  position_ = offset;
  return true;
}

}  // namespace kit
