// The end signals and the clock on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "os/os.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kit {
namespace {

// 0: none; 1: taken, the program not yet told; 2: taken and told.
std::atomic<int> g_end_signal = 0;
bool g_handler_installed = false;
bool g_console_joined = false;

// Set with the end flag, so that a thread in WaitForReadableOrEndSignal
// wakes at once. Manual-reset: it stays set, as the flag does.
HANDLE EndSignalEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// The log a second Ctrl+C leaves its line in (see os.h). The handler runs
// on a thread of its own, not inside an interrupted one, so a lock is safe.
struct SignalLog {
  std::mutex mutex;
  std::string path;
  std::int64_t created_ns = 0;
};
SignalLog& TheSignalLog() {
  static auto* log = new SignalLog;  // never destroyed: the handler may run at exit
  return *log;
}

void WriteEndSignalLine(const char* what) {
  SignalLog& log = TheSignalLog();
  std::lock_guard lock(log.mutex);
  const std::string line = std::to_string((MonotonicNs() - log.created_ns) / 1'000'000) + ":A second end signal (" +
                           what + ") came before ProcessMessage had told the program of the first: the process ends by it now\r\n";
  WriteToStandardErrorWithoutWaiting(line);
  WriteToDebuggerOutput(line);
  if (!log.path.empty()) AppendToPlainFile(log.path, line);
}

// False when an earlier end signal has not been told to the program yet:
// this one is then left to the system's own handler, which ends the process.
bool NoteEndSignal() {
  if (g_end_signal.exchange(1) == 1) return false;
  if (EndSignalEvent() != nullptr) ::SetEvent(EndSignalEvent());
  return true;
}

// Runs on a thread the system starts for the event. Ctrl+C and Ctrl+Break
// are noted and answered by the next ProcessMessage, as closing the window
// is. The console's closing ends the process as soon as this returns (or
// after about five seconds): the handler waits here so the game has that
// time to write the log's last lines and leave by itself.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (NoteEndSignal()) return TRUE;
      WriteEndSignalLine(event == CTRL_C_EVENT ? "Ctrl+C" : "Ctrl+Break");
      return FALSE;
    case CTRL_CLOSE_EVENT:
      NoteEndSignal();
      ::Sleep(4500);
      return TRUE;
    default:
      return FALSE;
  }
}

std::int64_t CounterFrequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f{};
    ::QueryPerformanceFrequency(&f);
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  return frequency;
}

// One waitable timer per thread that waits. A high-resolution one where the
// system has them (Windows 10 1803 on); otherwise a plain one, with the
// system's timer period lowered to 1 ms around each wait so it fires on time.
struct WaitTimer {
  HANDLE handle = nullptr;
  bool high_resolution = false;
  WaitTimer() {
    handle = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    high_resolution = handle != nullptr;
    if (handle == nullptr) handle = ::CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }
  ~WaitTimer() {
    if (handle != nullptr) ::CloseHandle(handle);
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;
};

}  // namespace

void InstallEndSignalHandlers() {
  if (g_handler_installed) return;  // a signal taken since must not be forgotten
  g_end_signal = 0;
  if (EndSignalEvent() != nullptr) ::ResetEvent(EndSignalEvent());
  // The game is a window program, with no console of its own. Started from
  // a console (cmd, PowerShell) it joins its parent's, so that Ctrl+C,
  // Ctrl+Break and the console's closing reach it; started from Explorer
  // there is none to join, and the handler simply never runs.
  if (::GetConsoleWindow() == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS)) g_console_joined = true;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // A process may start with Ctrl+C ignored (inherited from its parent, or
  // as the first of a new process group): it is heard again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  g_handler_installed = true;
}

void RestoreEndSignalHandlers() {
  if (!g_handler_installed) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (g_console_joined) ::FreeConsole();
  g_console_joined = false;
  g_handler_installed = false;
}

bool EndSignalTaken() { return g_end_signal != 0; }

void EndSignalSeen() {
  int untold = 1;
  g_end_signal.compare_exchange_strong(untold, 2);
}

void SetEndSignalLogFile(const std::string& path, std::int64_t created_ns) {
  SignalLog& log = TheSignalLog();
  std::lock_guard lock(log.mutex);
  log.path = path;
  log.created_ns = created_ns;
}

std::int64_t CurrentProcessId() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

// There is no connection to watch on Windows (`handle` is unused): the
// window's messages arrive in the calling thread's queue, which
// MsgWaitForMultipleObjects watches beside the end-signal event.
void WaitForReadableOrEndSignal(std::intptr_t, std::int64_t timeout_ns) {
  if (g_end_signal != 0) return;
  if (timeout_ns <= 0) return;
  const DWORD ms = static_cast<DWORD>(std::min<std::int64_t>((timeout_ns + 999'999) / 1'000'000, 60'000));
  HANDLE event = EndSignalEvent();
  ::MsgWaitForMultipleObjects(event != nullptr ? 1 : 0, &event, FALSE, ms, QS_ALLINPUT);
}

std::int64_t MonotonicNs() {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const std::int64_t f = CounterFrequency();
  const std::int64_t c = counter.QuadPart;
  // In two parts, so the product cannot overflow.
  return c / f * 1'000'000'000 + c % f * 1'000'000'000 / f;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  thread_local WaitTimer timer;
  for (;;) {
    const std::int64_t left = deadline_ns - MonotonicNs();
    if (left <= 0) return;
    if (timer.handle == nullptr) {
      ::Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
      continue;
    }
    // Relative due time, in units of 100 ns; a timer may fire a little
    // early, and the loop then waits again for what is left.
    LARGE_INTEGER due{};
    due.QuadPart = -((left + 99) / 100);
    if (!timer.high_resolution) ::timeBeginPeriod(1);
    const bool set = ::SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) != 0;
    if (set) ::WaitForSingleObject(timer.handle, INFINITE);
    if (!timer.high_resolution) ::timeEndPeriod(1);
    if (!set) ::Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
  }
}

}  // namespace kit
