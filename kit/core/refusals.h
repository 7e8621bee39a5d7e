// Refusals a program may repeat every frame (a picture handle that names
// nothing, an unknown draw target, a call before InitPlatform): the first
// few of each kind in a run are logged, the rest only counted, and how many
// went unlogged is written when the run ends.
#pragma once

namespace kit {

enum class Refusal {
  kHandleNeverGiven,   // DrawImage: no LoadImageTiles ever gave this handle
  kHandleReleased,     // DrawImage: the picture was released (EndPlatform)
  kUnknownDrawTarget,  // SetDrawTarget: neither -2 nor -4
  kBeforeStart,        // a call that needs InitPlatform, before it
  kKinds,
};

// Logs the refusal (printf-style) unless its kind has been logged enough
// times in this run; counts it either way.
void LogRefusal(Refusal kind, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for a kind several operations share: the count line names the
// operations refused and how often ("3 more calls (GetPadState 2,
// CheckKey 1) made while the platform was not started were refused").
void LogRefusalOf(Refusal kind, const char* operation, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Logs how many refusals of each kind went unlogged, then starts the counts
// afresh for the next run. While no log is open, refusals and this count go
// to standard error (LogOrStandardError).
void LogRefusalCounts();

}  // namespace kit
