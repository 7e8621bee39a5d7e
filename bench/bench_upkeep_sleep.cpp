// The upkeep thread's sleep between two passes, as the thread's own CPU
// time per sleep (the system calls and the switches out and back in): on
// the stop flag (one futex wait to the deadline on Linux) against the
// condition variable's timed wait the pass used before, with the mutex it
// takes again on waking, both to deadlines 1 ms apart on a fixed grid as
// the passes are (17 ms there; shorter here so that a run has enough).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/os.h"

namespace {

constexpr std::int64_t kGridNs = 1'000'000;

void BM_UpkeepSleep_StopFlag(benchmark::State& state) {
  kit::StopFlag stop;
  std::int64_t next = kit::MonotonicNs();
  for (auto _ : state) {
    next += kGridNs;
    if (stop.SleepUntil(next)) state.SkipWithError("the flag was raised");
  }
}
BENCHMARK(BM_UpkeepSleep_StopFlag)->UseRealTime();

void BM_UpkeepSleep_Reference_ConditionVariable(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::nanoseconds(kGridNs);
    std::unique_lock lock(mutex);
    if (wake.wait_until(lock, next, [&] { return stop; })) state.SkipWithError("stopped");
  }
}
BENCHMARK(BM_UpkeepSleep_Reference_ConditionVariable)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
