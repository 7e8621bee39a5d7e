// The stop flag's sleep with the standard library's mutex and condition
// variable, for the systems whose form has no wait on a word of its own
// here (Windows, the web, macOS). The deadline is MonotonicNs()'s, whose
// start need not be the standard steady clock's: what is left of it is
// laid onto that clock once, when the sleep begins.
#include <algorithm>
#include <chrono>

#include "os/os.h"

namespace kit {

void StopFlag::Raise() {
  {
    std::lock_guard lock(mutex_);
    word_.store(1, std::memory_order_release);
  }
  raised_.notify_all();
}

bool StopFlag::SleepUntil(std::int64_t deadline_ns) {
  // At most a day at a time (the loop of a caller sleeps again), so that a
  // far deadline cannot overflow the steady clock's time.
  const std::int64_t left = std::min<std::int64_t>(deadline_ns - MonotonicNs(), 86'400'000'000'000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(left);
  std::unique_lock lock(mutex_);
  return raised_.wait_until(lock, until, [&] { return Raised(); });
}

}  // namespace kit
