// The call lock: recursion, exclusion and ownership in arrival order.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/call_lock.h"

namespace {

TEST(CallLock, IsRecursiveForItsOwner) {
  kit::CallLock lock;
  lock.lock();
  lock.lock();
  EXPECT_EQ(lock.DepthHeldByMe(), 2);
  lock.unlock();
  EXPECT_EQ(lock.DepthHeldByMe(), 1);
  lock.unlock();
  EXPECT_EQ(lock.DepthHeldByMe(), 0);
}

TEST(CallLock, OtherThreadWaitsUntilFullyReleased) {
  kit::CallLock lock;
  std::atomic<bool> acquired = false;
  lock.lock();
  lock.lock();
  std::thread other([&] {
    kit::CallGuard guard(lock);
    acquired = true;
  });
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired) << "taken while still held once";
  lock.unlock();
  other.join();
  EXPECT_TRUE(acquired);
}

TEST(CallLock, WaitersGetOwnershipInArrivalOrder) {
  kit::CallLock lock;
  constexpr int kThreads = 6;
  std::vector<int> order;
  std::vector<std::thread> threads;
  lock.lock();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      kit::CallGuard guard(lock);
      order.push_back(i);  // guarded by the lock itself
    });
    // Let thread i queue before thread i+1 arrives: wait until it has taken
    // its ticket, seen as the lock having one more waiter.
    while (lock.WaitingThreads() < i + 1) std::this_thread::yield();
  }
  lock.unlock();
  for (auto& t : threads) t.join();
  std::vector<int> expected(kThreads);
  for (int i = 0; i < kThreads; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(CallLock, ExcludesUnderContention) {
  kit::CallLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        kit::CallGuard outer(lock);
        kit::CallGuard inner(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
