// Counted refusals; see refusals.h.
#include "core/refusals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_log.h"

namespace kit {
namespace {

// Each refusal bumps an atomic counter for its kind, and the new count alone decides whether the
// line reaches the log. The closing report turns the counts into totals of what went unlogged and
// zeroes them, which lets the next run log again.
constexpr int kLoggedPerKind = 3;
constexpr auto kKinds = static_cast<std::size_t>(Refusal::kKinds);

// Plain atomics: nothing to destroy at exit, and refusals may come from any
// thread.
std::array<std::atomic<long>, kKinds> g_counts{};

// The unlogged refusals of each kind by the operation refused, for the kinds
// whose callers name it. Never destroyed, like every module state of the kit.
struct ByOperation {
  std::mutex mutex;
  std::array<std::map<std::string, long>, kKinds> unlogged;
};
ByOperation& Operations() {
  static auto* table = new ByOperation;
  return *table;
}

// The count line's wording: what was refused, where the operations go, and
// what about it.
struct Summary {
  const char* calls;
  const char* why;
};

Summary SummaryOf(Refusal kind) {
  switch (kind) {
    case Refusal::kHandleNeverGiven:
      return {"DrawImage calls", "with a handle no picture was ever loaded under"};
    case Refusal::kHandleReleased:
      return {"DrawImage calls", "with a handle of a picture released by EndPlatform"};
    case Refusal::kUnknownDrawTarget:
      return {"SetDrawTarget calls", "with an unknown draw target"};
    case Refusal::kBeforeStart:
      return {"calls", "made while the platform was not started"};
    case Refusal::kKinds:
      break;
  }
  return {"calls", "of other kinds"};
}

// "LoadImageTiles 2, DrawImage 1": the most refused first, then by name.
std::string Breakdown(const std::map<std::string, long>& counts) {
  std::vector<std::pair<std::string, long>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  for (const auto& [operation, count] : sorted) {
    if (!text.empty()) text += ", ";
    text += operation + " " + std::to_string(count);
  }
  return text;
}

void LogRefusalArgs(Refusal kind, const char* operation, const char* fmt, va_list args) {
  const long seen = ++g_counts[static_cast<std::size_t>(kind)];
  if (seen > kLoggedPerKind) {
    if (operation != nullptr) {
      ByOperation& table = Operations();
      std::lock_guard lock(table.mutex);
      ++table.unlogged[static_cast<std::size_t>(kind)][operation];
    }
    return;
  }
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, args);
  // A mistake made while no log is open (before InitPlatform, after
  // EndPlatform) is told on standard error rather than lost.
  LogOrStandardError tell;
  if (seen == kLoggedPerKind) {
    LogPrintf("%s (further ones are only counted)\n", line);
  } else {
    LogPrintf("%s\n", line);
  }
}

}  // namespace

void LogRefusal(Refusal kind, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogRefusalArgs(kind, nullptr, fmt, args);
  va_end(args);
}

void LogRefusalOf(Refusal kind, const char* operation, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogRefusalArgs(kind, operation, fmt, args);
  va_end(args);
}

void LogRefusalCounts() {
  LogOrStandardError tell;
  for (std::size_t i = 0; i < kKinds; ++i) {
    const long seen = g_counts[i].exchange(0);
    std::map<std::string, long> operations;
    {
      ByOperation& table = Operations();
      std::lock_guard lock(table.mutex);
      operations.swap(table.unlogged[i]);
    }
    if (seen <= kLoggedPerKind) continue;
    const Summary summary = SummaryOf(static_cast<Refusal>(i));
    const std::string breakdown = operations.empty() ? std::string() : " (" + Breakdown(operations) + ")";
    LogPrintf("%ld more %s%s %s were refused\n", seen - kLoggedPerKind, summary.calls, breakdown.c_str(), summary.why);
  }
}

}  // namespace kit
