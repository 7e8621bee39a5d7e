// Signals and the clock on POSIX.
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "os/os.h"

namespace kit {
namespace {

volatile std::sig_atomic_t g_end_signal = 0;

extern "C" void OnEndSignal(int) { g_end_signal = 1; }

struct sigaction g_old_int {};
struct sigaction g_old_term {};
struct sigaction g_old_hup {};
struct sigaction g_old_pipe {};
bool g_signals_installed = false;

}  // namespace

// Interrupt, terminate and hang-up (the terminal closed) end the game as
// closing its window does. Installed before anything else at start-up, so
// a signal taken before the window exists is kept and answered by the first
// ProcessMessage; restored only after the log's last line. Broken pipes are
// ignored meanwhile: a closed reader of standard error (`| head`) or a
// vanished X server then shows as a failed write, not the end of the process.
void InstallEndSignalHandlers() {
  if (g_signals_installed) return;  // a signal taken since must not be forgotten
  g_end_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_old_int);
  sigaction(SIGTERM, &action, &g_old_term);
  // Started under nohup, hang-ups stay ignored.
  sigaction(SIGHUP, nullptr, &g_old_hup);
  if (g_old_hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_old_pipe);
  g_signals_installed = true;
}

void RestoreEndSignalHandlers() {
  if (!g_signals_installed) return;
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
  sigaction(SIGHUP, &g_old_hup, nullptr);
  sigaction(SIGPIPE, &g_old_pipe, nullptr);
  g_signals_installed = false;
}

bool EndSignalTaken() { return g_end_signal != 0; }

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  const timespec deadline{static_cast<time_t>(deadline_ns / 1'000'000'000),
                          static_cast<long>(deadline_ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace kit
