// Files on POSIX: paths, reading a picture's file, the log file's I/O,
// standard error, the standard descriptors and the second-copy lock (an
// flock on a file in a private folder).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/os.h"

namespace kit {
namespace {

// O_NOFOLLOW: a link planted under the log's name must never redirect our
// writes into the file it points to. O_NONBLOCK: opening a FIFO put under
// the name would otherwise wait for a reader, holding up every write.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The copy on standard error is a courtesy: when nobody drains the pipe or
// terminal behind it (a stopped terminal, a reader that stopped reading),
// the rest of the copy is dropped rather than holding up the game. Chunks
// of PIPE_BUF bytes go out only once poll says they fit, so no write blocks.
void WriteWithoutWaiting(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    const std::size_t chunk = size < PIPE_BUF ? size : PIPE_BUF;
    const ssize_t n = ::write(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A folder we may keep the lock in: a real directory (not a link), owned by
// us, writable by nobody else.
bool PrivateDirectory(const std::string& dir) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool RecreatePlainFile(const std::string& path) {
  // The new file is made under a name of our own beside the old one and
  // renamed over it: rename replaces whatever entry is under the name (a
  // planted link itself, never its target; a FIFO) in one step, so the name
  // is never without a file, and a name we cannot replace (a folder) keeps
  // what it had. O_EXCL refuses anything already under the scratch name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string scratch =
        path + ".new-" + std::to_string(::getpid()) + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    if (::rename(scratch.c_str(), path.c_str()) == 0) return true;
    ::unlink(scratch.c_str());
    return false;
  }
  return false;
}

void AppendToPlainFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), kAppendFlags);
  if (fd < 0) return;  // cannot be opened: the bytes are dropped
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) WriteAll(fd, bytes.data(), bytes.size());
  ::close(fd);
}

void WriteToStandardErrorWithoutWaiting(const std::string& bytes) {
  WriteWithoutWaiting(STDERR_FILENO, bytes.data(), bytes.size());
}

// No debugger output here: standard error is where a debugger looks.
void WriteToDebuggerOutput(const std::string&) {}

void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is `fd` since those below are open.
    // Inherited by design, like any standard descriptor: no O_CLOEXEC.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return;
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}


std::vector<std::string> InstanceLockFolders(const char* runtime_dir, const std::string& tmp_root) {
  std::vector<std::string> folders;
  const std::string own = tmp_root + "/ActionDemo-" + std::to_string(::geteuid());
  ::mkdir(own.c_str(), 0700);  // fails harmlessly when it exists; checked next
  if (PrivateDirectory(own)) folders.push_back(own);
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && own != runtime_dir && PrivateDirectory(runtime_dir)) {
    folders.emplace_back(runtime_dir);
  }
  return folders;
}

InstanceLock::Result InstanceLock::Acquire(const std::vector<std::string>& folders, const std::string& key) {
  Release();
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + InstanceLockFileName(key);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) continue;  // read-only, full, ...: this folder cannot hold it
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd;
      return Result::kAcquired;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Result::kTaken;
    // No locks on this file system: try the next folder.
  }
  return Result::kNoFolder;
}

void InstanceLock::Release() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace kit
