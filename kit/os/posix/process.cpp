// Signals and the clock on POSIX. Opening the wake pipe and the sleep
// until a deadline have a Linux form (os/linux/) and a portable one
// (os/posix/portable/); see posix_parts.h.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <atomic>

#include "os/os.h"
#include "os/posix/posix_parts.h"

namespace kit {
namespace {

// Set by the signal handler on whichever thread took the signal and read by
// any thread that pumps: an atomic, lock-free so the handler may touch it.
std::atomic<int> g_end_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
// Written by the signal handler so that a thread asleep in
// WaitForReadableOrEndSignal wakes at once, whichever thread took the
// signal. Made once and kept for the process's life.
int g_wake_pipe[2] = {-1, -1};

extern "C" void OnEndSignal(int) {
  g_end_signal = 1;
  if (g_wake_pipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake_pipe[1], &byte, 1);  // a full pipe already wakes
    errno = saved;
  }
}

void MakeWakePipe() {
  if (g_wake_pipe[0] >= 0) return;
  int fds[2];
  if (!OpenWakePipe(fds)) return;  // waits then end only by their time limit
  g_wake_pipe[0] = fds[0];
  g_wake_pipe[1] = fds[1];
}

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
  MakeWakePipe();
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

void WaitForReadableOrEndSignal(std::intptr_t handle, std::int64_t timeout_ns) {
  pollfd fds[2] = {{g_wake_pipe[0], POLLIN, 0}, {static_cast<int>(handle), POLLIN, 0}};
  const int count = handle >= 0 ? 2 : 1;
  if (g_end_signal != 0) return;
  const std::int64_t deadline = MonotonicNs() + timeout_ns;
  for (;;) {
    const std::int64_t left = deadline - MonotonicNs();
    if (left <= 0) return;
    // Rounded up: a wait cut short by rounding would only come back for the rest.
    const int left_ms = static_cast<int>(std::min<std::int64_t>((left + 999'999) / 1'000'000, 60'000));
    const int ready = ::poll(fds, count, left_ms);
    if (ready < 0 && errno == EINTR) {
      if (g_end_signal != 0) return;
      continue;
    }
    if (ready <= 0) return;  // time up, or nothing to wait on (the caller's loop decides)
    if ((fds[0].revents & POLLIN) != 0) {
      char bytes[64];
      while (::read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
      }
    }
    return;
  }
}

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace kit
