// The operating-system services on a web page (emscripten, no threads).
//
// Files live in emscripten's in-memory file system: the log is an in-memory
// AppLog.txt that the page offers for download once the game has ended, and
// every write is mirrored to the browser console line by line (the console
// stands where standard error is on the desktop) and handed to the page's
// Module.onLogLine when it has one. A page has no standard descriptors to
// repair, no end signals, and no other copy of the game in its sandbox to
// keep out. The clock is the page's own; a sleep gives the browser control
// back (Asyncify) until the deadline.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "os/os.h"

namespace kit {
namespace {

// The page may listen too (Module.onLogLine), to show lines on the page.
EM_JS(void, ConsoleLogLine, (const char* text, int size), {
  var line = UTF8ToString(text, size);
  console.log(line);
  if (typeof Module["onLogLine"] === "function") Module["onLogLine"](line);
});

// Log writes may end in the middle of a line; the console takes whole ones.
std::string& PendingConsoleLine() {
  static std::string pending;
  return pending;
}

}  // namespace

bool RecreatePlainFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void AppendToPlainFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;  // cannot be opened: the bytes are dropped
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void WriteToStandardErrorWithoutWaiting(const std::string& bytes) {
  std::string& pending = PendingConsoleLine();
  for (char c : bytes) {
    if (c == '\n') {
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      ConsoleLogLine(pending.data(), static_cast<int>(pending.size()));
      pending.clear();
    } else {
      pending.push_back(c);
    }
  }
}

// The console, written above, is the page's debugger output.
void WriteToDebuggerOutput(const std::string&) {}

void OpenMissingStandardDescriptors() {}

std::vector<std::string> InstanceLockFolders(const char*, const std::string&) { return {}; }

// Each page runs in a sandbox of its own: no other copy can share its
// window, so the lock is always ours and holds nothing.
InstanceLock::Result InstanceLock::Acquire(const std::vector<std::string>&, const std::string&) {
  return Result::kAcquired;
}

void InstanceLock::Release() { handle_ = -1; }

void InstallEndSignalHandlers() {}
void RestoreEndSignalHandlers() {}
bool EndSignalTaken() { return false; }
void EndSignalSeen() {}
void SetEndSignalLogFile(const std::string&, std::int64_t) {}

std::int64_t CurrentProcessId() { return 1; }  // one page, one process

// No connection and no signals here: the wait is a sleep, which gives the
// browser control (Asyncify) so that the page's events arrive meanwhile.
void WaitForReadableOrEndSignal(std::intptr_t, std::int64_t timeout_ns) {
  SleepUntilNs(MonotonicNs() + timeout_ns);
}

std::int64_t MonotonicNs() { return static_cast<std::int64_t>(emscripten_get_now() * 1'000'000.0); }

void SleepUntilNs(std::int64_t deadline_ns) {
  const std::int64_t left_ns = deadline_ns - MonotonicNs();
  if (left_ns > 0) emscripten_sleep(static_cast<unsigned>((left_ns + 999'999) / 1'000'000));
}

}  // namespace kit
