// Diagnostic log "AppLog.txt" and the kit's tracked memory blocks.
//
// The log is recreated empty in the working directory current at start-up;
// every write opens that file, appends and closes it, so a crash loses at
// most the line being written. Lines start with "<ms since creation>:" and
// one tab per nesting level, end with CR LF, and a write without a line
// break is continued by the next one without a new prefix. Each write is
// mirrored to standard error. While no log is open, writes are dropped
// (those in a LogOrStandardError scope go to standard error instead), and
// so is a line when the name no longer holds a plain file (a folder, a FIFO).
//
// Blocks allocated through TrackedArray are listed at shut-down by
// LogAllocDump, so a leak in the kit shows up in every player's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// Recreates "AppLog.txt" in `dir` empty (see RecreatePlainFile) and starts
// its clock.
// Returns false when the file could not be created (writes are then dropped).
bool LogStart(const std::string& dir);
// Stops logging; later writes are dropped until the next LogStart.
void LogStop();
bool LogActive();

void LogWrite(const char* text);
void LogPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// While one of these is in scope on a thread, what that thread writes while
// no log is open goes to standard error and the debugger output, as it is
// (no time, no nesting), instead of nowhere: for a program's mistakes made
// before InitPlatform or after EndPlatform, and for a start refused before
// its log could be made.
class LogOrStandardError {
 public:
  LogOrStandardError();
  ~LogOrStandardError();
  LogOrStandardError(const LogOrStandardError&) = delete;
  LogOrStandardError& operator=(const LogOrStandardError&) = delete;
};

// One nesting level (one more tab) for the lines written in its scope.
class LogNest {
 public:
  LogNest();
  ~LogNest();
  LogNest(const LogNest&) = delete;
  LogNest& operator=(const LogNest&) = delete;
  // Leaves the level open past the scope: for a failure the caller answers
  // with a fatal exit, whose line belongs at the depth where it happened.
  void Keep() { kept_ = true; }

 private:
  bool kept_ = false;
};

// Back to the top level: for a path that leaves the scopes of its LogNest
// guards without running them (a fatal exit ends the process inside them).
void LogResetNesting();

// Writes "Alloc memory dump", one line per tracked block still held and the
// totals, at the top level whatever the nesting, after ending any
// unfinished line.
void LogAllocDump();

// Tracked allocations: size, source position and a running ID per block.
void* TrackedAlloc(std::size_t size, const char* file, int line);
void TrackedFree(void* block);
std::size_t TrackedBytesHeld();
std::size_t TrackedBlocksHeld();

struct TrackedDeleter {
  void operator()(void* block) const { TrackedFree(block); }
};
template <typename T>
using TrackedArray = std::unique_ptr<T[], TrackedDeleter>;

template <typename T>
TrackedArray<T> MakeTrackedArray(std::size_t count, const char* file, int line) {
  return TrackedArray<T>(static_cast<T*>(TrackedAlloc(count * sizeof(T), file, line)));
}

}  // namespace kit

// Allocates `count` zeroed elements of T, recording the caller's position.
#define KIT_TRACKED_ARRAY(T, count) ::kit::MakeTrackedArray<T>((count), __FILE__, __LINE__)
