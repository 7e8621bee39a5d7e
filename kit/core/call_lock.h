// The kit's call lock: recursive, and fair in the strict sense that waiting
// threads get ownership in the order they arrived. Every public operation
// holds it for its whole run; the upkeep thread takes it once per pass.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kit {

class CallLock {
 public:
  void lock();
  void unlock();
  // Nesting depth held by the calling thread (0 when it holds nothing).
  int DepthHeldByMe();
  // Threads queued for the lock right now (for tests).
  int WaitingThreads();

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;  // handed to the next arriving thread
  std::uint64_t serving_ = 0;      // the ticket that may own the lock
  std::thread::id owner_;
  int depth_ = 0;
};

// The one lock of the kit, created on first use.
CallLock& TheCallLock();

using CallGuard = std::lock_guard<CallLock>;

}  // namespace kit
