// Child processes for the benchmark runner: each program measured runs as a
// child in a scratch folder, its standard output kept, its CPU sampled over a
// window of steady running (and the display server's beside it).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace perf {

std::int64_t MonotonicNs();
void SleepNs(std::int64_t ns);

// Sum of the run times of every thread of `pid`, in nanoseconds (first field
// of each task's schedstat). Threads that ended are missed, which is why only
// windows in steady running are measured this way.
std::optional<std::int64_t> ProcessRunNs(pid_t pid);

struct ChildRun {
  std::string program;  // an absolute path: the child starts in `workdir`
  std::vector<std::string> args;
  std::string workdir;  // its standard error goes to stderr.txt there
  // 0: wait for the child to end by itself. Otherwise: let it settle for
  // settle_ns, sample its CPU over run_ns, then end it with SIGTERM.
  std::int64_t settle_ns = 0;
  std::int64_t run_ns = 0;
  // The display server (X server, compositor, browser) whose CPU is sampled
  // over the same window; 0 for none.
  pid_t server = 0;
  std::int64_t timeout_ns = 60'000'000'000;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  // Called once the child has settled; sampling starts half a second later.
  std::function<void()> on_settled;
};

struct ChildResult {
  bool ok = false;  // started, ended by itself (or by our SIGTERM) with exit 0
  int status = 0;
  rusage usage{};
  std::string out;  // its standard output
  std::int64_t fork_ns = 0;
  std::optional<std::int64_t> window_cpu_ns;  // CPU over the sampling window
  std::optional<std::int64_t> window_server_ns;
  std::int64_t window_wall_ns = 0;

  // The child's and the server's CPU over the window, as shares of one core.
  std::optional<double> CpuShare() const;
  std::optional<double> ServerShare() const;
};

// Runs one child to its end (or to the end of its sampling window); a child
// that outlives its timeout is killed and reported on standard error.
ChildResult RunChild(const ChildRun& run);

// The number after `key` in a child's output ("key value" pairs).
std::optional<double> Field(const std::string& out, const std::string& key);
// The word after `key`, or "?".
std::string Word(const std::string& out, const std::string& key);

}  // namespace perf
