// Ticket-based recursive lock with a guest; see call_lock.h.
#include "core/call_lock.h"

namespace kit {

void CallLock::lock() {
  std::unique_lock guard(mutex_);
  const auto me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return;
  }
  if (GuestIsMe()) {
    ++guest_depth_;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = me;
  depth_ = 1;
}

void CallLock::LockAsGuest(std::chrono::nanoseconds patience) {
  std::unique_lock guard(mutex_);
  const auto me = std::this_thread::get_id();
  if ((depth_ > 0 && owner_ == me) || GuestIsMe()) {
    guard.unlock();
    lock();
    return;
  }
  const auto lendable = [&] { return lent_ && guest_depth_ == 0; };
  const auto free = [&] { return depth_ == 0 && next_ticket_ == serving_; };
  // Held and not lent: a loan is waited for first, so that the owner's next
  // call does not queue behind this one.
  guest_waiting_ = true;
  if (!free() && turn_changed_.wait_for(guard, patience, [&] { return lendable() || free(); }) && lendable()) {
    guest_waiting_ = false;
    EnterAsGuest();
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return serving_ == ticket || lendable(); });
  guest_waiting_ = false;
  if (serving_ == ticket) {
    owner_ = me;
    depth_ = 1;
    return;
  }
  unused_tickets_.push_back(ticket);
  EnterAsGuest();
}

void CallLock::EnterAsGuest() {
  guest_ = std::this_thread::get_id();
  guest_depth_ = 1;
}

void CallLock::unlock() {
  std::unique_lock guard(mutex_);
  if (GuestIsMe()) {
    if (--guest_depth_ > 0) return;
    guest_ = std::thread::id();
    const bool owner_waits = reclaiming_;
    guard.unlock();
    if (owner_waits) turn_changed_.notify_all();
    return;
  }
  if (--depth_ > 0) return;
  // Released without Reclaim: the guest leaves first all the same.
  if (lent_) EndLoan(guard);
  owner_ = std::thread::id();
  ++serving_;
  // Guests' tickets are taken in increasing order, so the front one is the
  // next to skip.
  while (!unused_tickets_.empty() && unused_tickets_.front() == serving_) {
    unused_tickets_.pop_front();
    ++serving_;
  }
  const bool waiters = next_ticket_ != serving_;
  guard.unlock();
  if (waiters) turn_changed_.notify_all();
}

void CallLock::Lend() {
  std::unique_lock guard(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
  lent_ = true;
  const bool guest_waits = guest_waiting_;
  guard.unlock();
  if (guest_waits) turn_changed_.notify_all();
}

void CallLock::Reclaim() {
  std::unique_lock guard(mutex_);
  if (!lent_ || depth_ == 0 || owner_ != std::this_thread::get_id()) return;
  EndLoan(guard);
}

void CallLock::EndLoan(std::unique_lock<std::mutex>& guard) {
  lent_ = false;
  reclaiming_ = true;
  turn_changed_.wait(guard, [&] { return guest_depth_ == 0; });
  reclaiming_ = false;
}

int CallLock::DepthHeldByMe() {
  std::lock_guard guard(mutex_);
  if (GuestIsMe()) return guest_depth_;
  return (depth_ > 0 && owner_ == std::this_thread::get_id()) ? depth_ : 0;
}

int CallLock::WaitingThreads() {
  std::lock_guard guard(mutex_);
  const auto queued = static_cast<int>(next_ticket_ - serving_ - unused_tickets_.size());
  return depth_ > 0 ? queued - 1 : queued;
}

CallLock& TheCallLock() {
  // Never destroyed: a thread may still wait on it while the process exits.
  static auto* lock = new CallLock;
  return *lock;
}

}  // namespace kit
