// The Linux forms of what posix_parts.h and os.h leave to the system: the
// pipe made close-on-exec at once (no other thread's exec can inherit it
// in between), the sleep to an absolute deadline of the monotonic clock
// (no drift from the time spent computing a relative one), and the stop
// flag's sleep as one futex wait on its word to such a deadline.
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "os/os.h"
#include "os/posix/posix_parts.h"

namespace kit {

namespace {

// A MonotonicNs() value as a time of CLOCK_MONOTONIC (one before the
// clock's start as its start: already past).
timespec MonotonicTime(std::int64_t ns) {
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

bool OpenWakePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void SleepUntilNs(std::int64_t deadline_ns) {
  const timespec deadline = MonotonicTime(deadline_ns);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void StopFlag::Raise() {
  word_.store(1, std::memory_order_release);
  ::syscall(SYS_futex, static_cast<void*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// FUTEX_WAIT_BITSET takes an absolute time of CLOCK_MONOTONIC (the clock of
// MonotonicNs); the wait begins only while the word is still 0, so a raise
// between the look and the wait makes it return at once.
bool StopFlag::SleepUntil(std::int64_t deadline_ns) {
  static_assert(sizeof(word_) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free,
                "the futex word is the atomic itself");
  const timespec deadline = MonotonicTime(deadline_ns);
  for (;;) {
    if (Raised()) return true;
    const long woke = ::syscall(SYS_futex, static_cast<void*>(&word_), FUTEX_WAIT_BITSET_PRIVATE, 0u, &deadline,
                                nullptr, FUTEX_BITSET_MATCH_ANY);
    if (woke != 0 && errno == ETIMEDOUT) return Raised();
    // Woken (perhaps spuriously), the word no longer 0, or a signal: look again.
  }
}

}  // namespace kit
