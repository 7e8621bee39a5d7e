// The stop flag the upkeep thread sleeps on between passes: a sleep lasts
// to its deadline of the monotonic clock while the flag is lowered, and a
// raise ends it at once, from another thread or before it began.
#include <atomic>
#include <cstdint>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include <gtest/gtest.h>

#include "os/os.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

// Never before its deadline (deadlines in the past, and the clock's start,
// return at once); how soon after is for bench/, not for a test.
TEST(StopFlag, SleepsToItsDeadlineWhileLowered) {
  kit::StopFlag flag;
  for (const std::int64_t ahead : {-5 * kMs, std::int64_t{0}, 2 * kMs, 20 * kMs}) {
    const std::int64_t deadline = kit::MonotonicNs() + ahead;
    EXPECT_FALSE(flag.SleepUntil(deadline)) << ahead;
    EXPECT_GE(kit::MonotonicNs(), deadline) << ahead;
  }
  const std::int64_t start = kit::MonotonicNs();
  EXPECT_FALSE(flag.SleepUntil(0));
  EXPECT_LT(kit::MonotonicNs() - start, 5'000 * kMs) << "a deadline at the clock's start is long past";
  EXPECT_FALSE(flag.Raised());
}

// The deadlines are far (30 s) and the bound half of that, so a slow
// machine cannot fail it; a raise that did not wake would.
TEST(StopFlag, ARaiseEndsTheSleepAtOnceAndStays) {
  kit::StopFlag flag;
  std::atomic<std::int64_t> slept_ns = -1;
  std::atomic<bool> raised_seen = false;
  std::thread sleeper([&] {
    const std::int64_t start = kit::MonotonicNs();
    raised_seen = flag.SleepUntil(start + 30'000 * kMs);
    slept_ns = kit::MonotonicNs() - start;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slept_ns.load(), -1) << "the sleep ended before the raise";
  flag.Raise();
  sleeper.join();
  EXPECT_TRUE(raised_seen);
  EXPECT_LT(slept_ns.load(), 15'000 * kMs) << "the raise did not end the sleep";
  // Raised before the sleep: it returns at once, as often as it is asked.
  EXPECT_TRUE(flag.Raised());
  for (int i = 0; i < 2; ++i) {
    const std::int64_t start = kit::MonotonicNs();
    EXPECT_TRUE(flag.SleepUntil(start + 30'000 * kMs));
    EXPECT_LT(kit::MonotonicNs() - start, 15'000 * kMs);
  }
}

#if !defined(_WIN32)
// A signal taken by the sleeping thread (a handler installed without
// SA_RESTART, so the wait is cut short) does not end the sleep before its
// deadline, nor does it count as a raise.
TEST(StopFlag, SignalsDoNotEndTheSleep) {
  struct sigaction noted {}, before{};
  noted.sa_handler = [](int) {};
  sigemptyset(&noted.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &noted, &before), 0);
  kit::StopFlag flag;
  std::atomic<bool> done = false, raised_seen = true;
  std::atomic<std::int64_t> early_ns = -1;
  std::thread sleeper([&] {
    const std::int64_t deadline = kit::MonotonicNs() + 300 * kMs;
    raised_seen = flag.SleepUntil(deadline);
    early_ns = deadline - kit::MonotonicNs();
    done = true;
  });
  for (int i = 0; i < 10 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(sleeper.native_handle(), SIGUSR1);
  }
  sleeper.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_FALSE(raised_seen);
  EXPECT_LE(early_ns.load(), 0) << "the sleep ended " << early_ns.load() / kMs << " ms before its deadline";
}
#endif

}  // namespace
