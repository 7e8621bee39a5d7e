// The portable forms of what posix_parts.h and os.h leave to the system,
// for POSIX systems without pipe2 and clock_nanosleep (macOS): the pipe's
// flags set after it is made, and a relative sleep renewed until the
// deadline of the monotonic clock has passed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/os.h"
#include "os/posix/posix_parts.h"

namespace kit {

bool OpenWakePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    const int fd_flags = ::fcntl(fds[i], F_GETFD);
    const int fl_flags = ::fcntl(fds[i], F_GETFL);
    if (fd_flags < 0 || fl_flags < 0 || ::fcntl(fds[i], F_SETFD, fd_flags | FD_CLOEXEC) != 0 ||
        ::fcntl(fds[i], F_SETFL, fl_flags | O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
  }
  return true;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  for (;;) {
    const std::int64_t left = deadline_ns - MonotonicNs();
    if (left <= 0) return;
    const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    ::nanosleep(&wait, nullptr);  // cut short by a signal: the loop sleeps the rest
  }
}

}  // namespace kit
