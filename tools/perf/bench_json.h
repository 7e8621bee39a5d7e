// Reading the JSON that Google Benchmark writes (--benchmark_out_format=json)
// and pairing each figure with the reference benchmark of its executable.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace perf {

struct BenchFigure {
  std::string name;
  std::string label;
  double real_ns = NAN;
  double cpu_ns = NAN;
  double x_memcpy = NAN;   // a benchmark's own ratio against a memcpy timed with it
  double memcpy_ns = NAN;  // that memcpy's time
  std::string error;       // set when the benchmark reported an error
};

// The runs in the "benchmarks" array, times in nanoseconds; aggregates of
// repetitions are left out. Text that is not such JSON gives no figures.
std::vector<BenchFigure> ParseBenchmarkJson(const std::string& text);

// A reference benchmark: its name holds Memcpy, Reference, Plain or Baseline
// (in any case).
bool IsReferenceName(std::string name);

// The reference `f` is set against: among the figures' references without an
// error, the one sharing the longest run of leading characters with it (so
// BM_PadStateCached pairs with BM_PadStateReference... where both exist),
// else the first; nullptr when there is none.
const BenchFigure* ReferenceFor(const BenchFigure& f, const std::vector<BenchFigure>& all);

}  // namespace perf
