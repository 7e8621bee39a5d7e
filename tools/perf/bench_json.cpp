/*
 * Turns the text of a benchmark run into figures and picks the reference that one figure is
 * compared with. The parsing is a scan by string search: it cuts out one brace-delimited object
 * after another behind the "benchmarks" key and looks up keys inside that slice only. Times become
 * nanoseconds as they are read, so figures with different units can be compared directly. The
 * pairing then needs only the names and errors of the parsed figures.
 */
#include "bench_json.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace perf {
namespace {

// Any other unit, "ns" included, gives 1 and leaves the figure as it is; 2.5 with "us" becomes
// 2500.
double UnitToNs(const std::string& unit) {
  if (unit == "us") return 1e3;
  if (unit == "ms") return 1e6;
  if (unit == "s") return 1e9;
  return 1;
}

// A string value of `key` inside one flat JSON object (enough for the
// objects Google Benchmark writes in its "benchmarks" array).
std::optional<std::string> JsonString(const std::string& object, const std::string& key) {
  // The opening quote in the pattern keeps "name" from matching inside "run_name".
  const std::string pattern = "\"" + key + "\":";
  auto at = object.find(pattern);
  if (at == std::string::npos) return std::nullopt;
  at = object.find('"', at + pattern.size());
  if (at == std::string::npos) return std::nullopt;
  std::string value;
  for (std::size_t i = at + 1; i < object.size() && object[i] != '"'; ++i) {
    // An escaped quote does not end the value: the backslash is dropped and the character after it
    // is kept.
    if (object[i] == '\\' && i + 1 < object.size()) ++i;
    value += object[i];
  }
  return value;
}

std::optional<double> JsonNumber(const std::string& object, const std::string& key) {
  const std::string pattern = "\"" + key + "\":";
  const auto at = object.find(pattern);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(object.c_str() + at + pattern.size(), nullptr);
}

}  // namespace

std::vector<BenchFigure> ParseBenchmarkJson(const std::string& text) {
  std::vector<BenchFigure> figures;
  auto at = text.find("\"benchmarks\"");
  if (at == std::string::npos) return figures;
  for (;;) {
    const auto open = text.find('{', at);
    if (open == std::string::npos) break;
    const auto close = text.find('}', open);  // the objects hold no nested ones
    if (close == std::string::npos) break;
    const std::string object = text.substr(open, close - open + 1);
    at = close + 1;
    const auto run_type = JsonString(object, "run_type");
    if (run_type && *run_type != "iteration") continue;  // aggregates of repetitions
    BenchFigure f;
    f.name = JsonString(object, "name").value_or("?");
    const double scale = UnitToNs(JsonString(object, "time_unit").value_or("ns"));
    // A missing time is NAN, and stays NAN when scaled.
    f.real_ns = JsonNumber(object, "real_time").value_or(NAN) * scale;
    f.cpu_ns = JsonNumber(object, "cpu_time").value_or(NAN) * scale;
    f.label = JsonString(object, "label").value_or("");
    f.x_memcpy = JsonNumber(object, "x_memcpy").value_or(NAN);
    // This counter is in microseconds whatever time_unit says, so it has its own factor.
    f.memcpy_ns = JsonNumber(object, "memcpy_us").value_or(NAN) * 1e3;
    if (object.find("\"error_occurred\": true") != std::string::npos ||
        object.find("\"error_occurred\":true") != std::string::npos) {
      f.error = JsonString(object, "error_message").value_or("error");
    }
    figures.push_back(f);
  }
  return figures;
}

bool IsReferenceName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"memcpy", "reference", "plain", "baseline"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

const BenchFigure* ReferenceFor(const BenchFigure& f, const std::vector<BenchFigure>& all) {
  const BenchFigure* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& r : all) {
    if (!IsReferenceName(r.name) || !r.error.empty()) continue;
    std::size_t len = 0;
    while (len < f.name.size() && len < r.name.size() && f.name[len] == r.name[len]) ++len;
    // The null test lets a reference with no shared letters be taken at first; the strict
    // comparison keeps the earlier one on a tie. For BM_PadStateCached, BM_PadStateReference
    // shares 11 characters and beats BM_Memcpy with 3. The result points into `all`.
    if (best == nullptr || len > best_len) {
      best = &r;
      best_len = len;
    }
  }
  return best;
}

}  // namespace perf
