// Counted refusals; see refusals.h.
#include "core/refusals.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>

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

const char* Summary(Refusal kind) {
  switch (kind) {
    case Refusal::kHandleNeverGiven:
      return "DrawImage calls with a handle no picture was ever loaded under";
    case Refusal::kHandleReleased:
      return "DrawImage calls with a handle of a picture released by EndPlatform";
    case Refusal::kUnknownDrawTarget:
      return "SetDrawTarget calls with an unknown draw target";
    case Refusal::kBeforeStart:
      return "calls made while the platform was not started";
    case Refusal::kKinds:
      break;
  }
  return "refusals";
}

}  // namespace

void LogRefusal(Refusal kind, const char* fmt, ...) {
  // The increment hands each thread its own number, so even simultaneous refusals log exactly
  // three lines per kind.
  const long seen = ++g_counts[static_cast<std::size_t>(kind)];
  if (seen > kLoggedPerKind) return;
  char line[512];
  va_list args;
  va_start(args, fmt);
  // Text past 511 characters is cut; the line break is added afterwards and survives.
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (seen == kLoggedPerKind) {
    LogPrintf("%s (further ones are only counted)\n", line);
  } else {
    LogPrintf("%s\n", line);
  }
}

void LogRefusalCounts() {
  for (std::size_t i = 0; i < kKinds; ++i) {
    // Reading and zeroing in one step keeps a refusal arriving meanwhile from being lost. A count
    // of 10 reports 7 more.
    const long seen = g_counts[i].exchange(0);
    if (seen > kLoggedPerKind) {
      LogPrintf("%ld more %s were refused\n", seen - kLoggedPerKind, Summary(static_cast<Refusal>(i)));
    }
  }
}

}  // namespace kit
