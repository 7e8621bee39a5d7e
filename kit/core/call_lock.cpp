// Ticket-based recursive lock; see call_lock.h.
#include "core/call_lock.h"

namespace kit {

void CallLock::lock() {
  std::unique_lock guard(mutex_);
  const auto me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = me;
  depth_ = 1;
}

void CallLock::unlock() {
  std::unique_lock guard(mutex_);
  if (--depth_ > 0) return;
  owner_ = std::thread::id();
  ++serving_;
  const bool waiters = next_ticket_ != serving_;
  guard.unlock();
  if (waiters) turn_changed_.notify_all();
}

int CallLock::DepthHeldByMe() {
  std::lock_guard guard(mutex_);
  return (depth_ > 0 && owner_ == std::this_thread::get_id()) ? depth_ : 0;
}

int CallLock::WaitingThreads() {
  std::lock_guard guard(mutex_);
  const std::uint64_t queued = next_ticket_ - serving_;
  return static_cast<int>(depth_ > 0 ? queued - 1 : queued);
}

CallLock& TheCallLock() {
  // Never destroyed: a thread may still wait on it while the process exits.
  static auto* lock = new CallLock;
  return *lock;
}

}  // namespace kit
