// Paths, the working folder and reading a plain file, on POSIX systems.
// Also built for the web page: emscripten's file system behaves the same.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/os.h"

namespace kit {

const char* PathSeparators() { return "/"; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string CurrentDirectory() {
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

namespace {

// What is under a name that is not a plain file, in the words of the
// system's own tools.
const char* NotPlainFile(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "a FIFO, not a plain file";
  if (S_ISSOCK(mode)) return "a socket, not a plain file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a plain file";
  return "not a plain file";
}

}  // namespace

bool OpenPlainFileForReading(const std::string& path, std::FILE** file, std::uint64_t* size, bool* missing,
                             std::string* why) {
  *file = nullptr;
  *size = 0;
  *missing = false;
  why->clear();
  // Without O_NONBLOCK, opening a FIFO waits for a writer (for ever, if
  // none comes) and some devices wait for a line; with it, the open returns
  // at once, and the type of what was really opened (a link counts as the
  // file it names) decides.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    *missing = error == ENOENT || error == ENOTDIR;
    // ENXIO: a socket, which open refuses by that name.
    struct stat info {};
    *why = error == ENXIO && ::stat(path.c_str(), &info) == 0 ? NotPlainFile(info.st_mode) : std::strerror(error);
    return false;
  }
  // Only regular files: a folder opens under Linux, and a pipe or a device
  // could hand us endless bytes.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *why = NotPlainFile(info.st_mode);
    ::close(fd);
    return false;
  }
  // Blocking reads again: stdio takes "try again" for an error.
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* opened = flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : ::fdopen(fd, "rb");
  if (opened == nullptr) {
    *why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  *file = opened;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace kit
