// The kit's call lock: recursive, and fair in the strict sense that waiting
// threads get ownership in the order they arrived. Every public operation
// holds it for its whole run; the upkeep thread takes it once per pass.
//
// One thread at a time may come in as a guest (LockAsGuest): besides its
// turn in the queue, it may enter while the owner lends the lock (Lend),
// which the owner does only while it sleeps for something outside the kit
// and touches nothing the guest uses. The kit's upkeep pass is such a
// guest, and presenting lends the lock while it waits for the vertical
// blank: the pass then finds the lock open instead of queueing behind the
// frame and making the frame's next call queue behind it in turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace kit {

class CallLock {
 public:
  void lock();
  void unlock();
  // As lock(), or sooner, while the owner lends the lock; a lock held and
  // not lent is first waited on for up to `patience` for a loan before this
  // thread queues. Left by unlock().
  void LockAsGuest(std::chrono::nanoseconds patience);
  // For the owner: a guest may come in until Reclaim, which waits until
  // the guest has left. Does nothing on a thread that does not own it.
  void Lend();
  void Reclaim();
  // Nesting depth held by the calling thread (0 when it holds nothing).
  int DepthHeldByMe();
  // Threads queued for the lock right now (for tests).
  int WaitingThreads();

 private:
  // Ends the loan and waits until the guest has left.
  void EndLoan(std::unique_lock<std::mutex>& guard);
  void EnterAsGuest();
  bool GuestIsMe() const { return guest_depth_ > 0 && guest_ == std::this_thread::get_id(); }

  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;  // handed to the next arriving thread
  std::uint64_t serving_ = 0;      // the ticket that may own the lock
  std::thread::id owner_;
  int depth_ = 0;
  // Lending: whether the owner lends the lock now, whether a guest waits
  // for that, the guest inside, and the tickets guests no longer need
  // because they came in on a loan (skipped when their turn comes).
  bool lent_ = false;
  bool guest_waiting_ = false;
  bool reclaiming_ = false;
  std::thread::id guest_;
  int guest_depth_ = 0;
  std::deque<std::uint64_t> unused_tickets_;
};

// The one lock of the kit, created on first use.
CallLock& TheCallLock();

using CallGuard = std::lock_guard<CallLock>;

// Holds `lock` for the scope, come in as its guest.
class GuestGuard {
 public:
  GuestGuard(CallLock& lock, std::chrono::nanoseconds patience) : lock_(lock) { lock_.LockAsGuest(patience); }
  ~GuestGuard() { lock_.unlock(); }
  GuestGuard(const GuestGuard&) = delete;
  GuestGuard& operator=(const GuestGuard&) = delete;

 private:
  CallLock& lock_;
};

// Lends the kit's call lock for the scope (see CallLock::Lend) when the
// calling thread holds it. Lend only around a sleep that touches nothing
// the guest may use. The one guest is the upkeep pass (start_up.cpp), and
// while it is in, all it does is:
//  - read the upkeep signal's stop flag (an atomic word) and count its
//    pass;
//  - run ProcessMessage off the window's thread: the platform's lifecycle
//    read (started, ended), the end signals looked at, and `ended` set
//    when one was taken.
// It makes no SDL call and touches no window, back buffer, picture, input
// module, setting or window-system connection, so a loan may be made in
// the middle of presenting a frame (x11/x_present.cpp,
// wayland/wayland_presenter.cpp, frame_pacing.cpp).
// Whatever is added to the upkeep pass must keep to this list, or the
// lenders must stop lending around what it touches.
class LendCallLock {
 public:
  LendCallLock() { TheCallLock().Lend(); }
  ~LendCallLock() { TheCallLock().Reclaim(); }
  LendCallLock(const LendCallLock&) = delete;
  LendCallLock& operator=(const LendCallLock&) = delete;
};

}  // namespace kit
