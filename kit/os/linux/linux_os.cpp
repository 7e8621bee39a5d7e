// The Linux forms of what posix_parts.h and os.h leave to the system: the
// pipe made close-on-exec at once (no other thread's exec can inherit it
// in between), and the sleep to an absolute deadline of the monotonic
// clock (no drift from the time spent computing a relative one).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/os.h"
#include "os/posix/posix_parts.h"

namespace kit {

bool OpenWakePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void SleepUntilNs(std::int64_t deadline_ns) {
  const timespec deadline{static_cast<time_t>(deadline_ns / 1'000'000'000),
                          static_cast<long>(deadline_ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace kit
