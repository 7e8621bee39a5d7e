// The call lock: recursion, exclusion and ownership in arrival order; the
// guest that may come in while the owner lends it.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/call_lock.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Done>
bool Eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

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

// A guest comes in while the owner lends the lock, without waiting for it
// to be released, and the owner's Reclaim waits until the guest has left;
// the guest's nested locking is its own.
TEST(CallLock, GuestComesInOnALoanAndTheOwnerWaitsForItToLeave) {
  kit::CallLock lock;
  std::atomic<bool> inside = false, leave = false, left = false;
  lock.lock();
  lock.Lend();
  std::thread guest([&] {
    kit::GuestGuard guard(lock, 1s);
    {
      kit::CallGuard nested(lock);
      EXPECT_EQ(lock.DepthHeldByMe(), 2);
    }
    inside = true;
    while (!leave) std::this_thread::sleep_for(1ms);
    left = true;
  });
  EXPECT_TRUE(Eventually([&] { return inside.load(); })) << "the guest did not come in on the loan";
  EXPECT_EQ(lock.DepthHeldByMe(), 1) << "the owner keeps the lock while lending it";
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    leave = true;
  });
  lock.Reclaim();
  EXPECT_TRUE(left) << "Reclaim returned with the guest still inside";
  lock.unlock();
  guest.join();
  release.join();
}

// A loan admits the guest only: another thread waits for the owner to
// release the lock as before, and a guest that queued and then came in on a
// loan leaves its place in the queue to the next thread.
TEST(CallLock, LoanAdmitsOnlyTheGuestAndTheQueueMovesOn) {
  kit::CallLock lock;
  std::atomic<bool> guest_done = false, other_in = false;
  lock.lock();
  // Patience 0: the guest queues at once, before the other thread.
  std::thread guest([&] {
    kit::GuestGuard guard(lock, 0ns);
    guest_done = true;
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingThreads() == 1; }));
  std::thread other([&] {
    kit::CallGuard guard(lock);
    other_in = true;
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingThreads() == 2; }));
  lock.Lend();
  EXPECT_TRUE(Eventually([&] { return guest_done.load(); })) << "the queued guest did not come in on the loan";
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(other_in) << "a thread other than the guest came in on the loan";
  lock.Reclaim();
  EXPECT_EQ(lock.WaitingThreads(), 1) << "the guest's place in the queue is still counted";
  lock.unlock();
  other.join();
  guest.join();
  EXPECT_TRUE(other_in);
  EXPECT_EQ(lock.WaitingThreads(), 0);
  EXPECT_EQ(lock.DepthHeldByMe(), 0);
  kit::CallGuard again(lock);  // free: the skipped place does not block it
}

// With no loan, a patient guest first waits for one, then takes its turn
// in arrival order; the owner's next call does not queue behind a guest
// still waiting for a loan.
TEST(CallLock, GuestWithoutALoanWaitsItsPatienceThenQueues) {
  kit::CallLock lock;
  std::atomic<bool> guest_in = false;
  lock.lock();
  std::thread guest([&] {
    kit::GuestGuard guard(lock, 1s);
    guest_in = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lock.WaitingThreads(), 0) << "queued before its patience ran out";
  lock.unlock();
  lock.lock();  // the owner's next call: taken at once, the guest not queued
  EXPECT_FALSE(guest_in);
  EXPECT_TRUE(Eventually([&] { return lock.WaitingThreads() == 1; })) << "never queued";
  lock.unlock();
  guest.join();
  EXPECT_TRUE(guest_in);
}

}  // namespace
