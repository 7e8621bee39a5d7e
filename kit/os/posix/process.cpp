// Signals and the clock on POSIX. Opening the wake pipe and the sleep
// until a deadline have a Linux form (os/linux/) and a portable one
// (os/posix/portable/); see posix_parts.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "os/os.h"
#include "os/posix/posix_parts.h"

namespace kit {
namespace {

// Set by the signal handler on whichever thread took the signal and read by
// any thread that pumps: one lock-free atomic, so the handler may touch it
// and two handlers running at once on two threads (a burst) never see the
// state without its time. Zero: no end signal; kEndSignalTold: taken, and
// ProcessMessage has said so; any other value: taken and not yet told, since
// that time on the monotonic clock. Another one within kSignalBurstNs of it
// is part of the same request to end, not a second: a desktop ending its
// session sends SIGTERM and SIGHUP together, and a program that pumps every
// frame ends cleanly by them.
constexpr std::int64_t kNoEndSignal = 0;
constexpr std::int64_t kEndSignalTold = -1;
std::atomic<std::int64_t> g_end_signal = kNoEndSignal;
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
constexpr std::int64_t kSignalBurstNs = 1'000'000'000;
// Written by the signal handler so that a thread asleep in
// WaitForReadableOrEndSignal wakes at once, whichever thread took the
// signal. Made once and kept for the process's life.
int g_wake_pipe[2] = {-1, -1};

// The log the handler writes its one line to: a path copied into a block
// of its own and published whole through the pointer (blocks are kept, never
// freed, so a handler still reading an older one reads it intact), and the
// clock value the log's times count from.
std::atomic<const char*> g_signal_log_path = nullptr;
std::atomic<std::int64_t> g_signal_log_created_ns = 0;
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "an end signal";
  }
}

// Appends `text` to `*out` (async-signal-safe: no allocation, no locale).
void Append(char* out, std::size_t capacity, std::size_t* length, const char* text) {
  while (*text != '\0' && *length + 1 < capacity) out[(*length)++] = *text++;
  out[*length] = '\0';
}

void AppendNumber(char* out, std::size_t capacity, std::size_t* length, std::int64_t value) {
  char digits[24];
  int count = 0;
  if (value < 0) value = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  char text[24];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
  Append(out, capacity, length, text);
}

std::int64_t ClockNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The one line a second end signal leaves, in the log's own form, written
// with async-signal-safe calls only: to the log when it is a plain file (the
// same care as every log write: no link followed, no wait on a FIFO), and to
// standard error when it takes it without waiting.
void WriteEndSignalLine(int signal) {
  char line[256];
  std::size_t length = 0;
  line[0] = '\0';
  const std::int64_t created = g_signal_log_created_ns.load();
  AppendNumber(line, sizeof line, &length, (ClockNs() - created) / 1'000'000);
  Append(line, sizeof line, &length, ":A second end signal (");
  Append(line, sizeof line, &length, SignalName(signal));
  Append(line, sizeof line, &length,
         ") came before ProcessMessage had told the program of the first: the process ends by it now\r\n");
  const char* path = g_signal_log_path.load();
  if (path != nullptr && path[0] != '\0') {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        [[maybe_unused]] const ssize_t n = ::write(fd, line, length);
      }
      ::close(fd);
    }
  }
  pollfd ready{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, length);
  }
}

extern "C" void OnEndSignal(int signal) {
  const int saved = errno;
  const std::int64_t now = std::max<std::int64_t>(ClockNs(), 1);
  std::int64_t state = g_end_signal.load();
  for (;;) {
    if (state > 0) {
      // Untold since `state`. A handler on another thread may have set it a
      // moment after this one read the clock: that is the same burst.
      if (now - state < kSignalBurstNs) break;
      // The program has not pumped for a second since the last one: it may
      // never. The default action is put back and the signal raised again;
      // blocked while this handler runs, it ends the process as soon as the
      // handler returns.
      WriteEndSignalLine(signal);
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      sigaction(signal, &fallback, nullptr);
      ::raise(signal);
      errno = saved;
      return;
    }
    if (g_end_signal.compare_exchange_weak(state, now)) break;
  }
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake_pipe[1], &byte, 1);  // a full pipe already wakes
  }
  errno = saved;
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
  g_end_signal = kNoEndSignal;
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

bool EndSignalTaken() { return g_end_signal != kNoEndSignal; }

void EndSignalSeen() {
  std::int64_t state = g_end_signal.load();
  while (state > 0 && !g_end_signal.compare_exchange_weak(state, kEndSignalTold)) {
  }
}

void SetEndSignalLogFile(const std::string& path, std::int64_t created_ns) {
  // Never freed: a handler may be reading an earlier one. One a start.
  static auto* kept = new std::vector<std::unique_ptr<char[]>>;
  if (path.empty()) {
    g_signal_log_path = nullptr;
    return;
  }
  auto copy = std::make_unique<char[]>(path.size() + 1);
  std::memcpy(copy.get(), path.c_str(), path.size() + 1);
  g_signal_log_created_ns = created_ns;
  g_signal_log_path = copy.get();
  kept->push_back(std::move(copy));
}

std::int64_t CurrentProcessId() { return ::getpid(); }

void WaitForReadableOrEndSignal(std::intptr_t handle, std::int64_t timeout_ns) {
  pollfd fds[2] = {{g_wake_pipe[0], POLLIN, 0}, {static_cast<int>(handle), POLLIN, 0}};
  const int count = handle >= 0 ? 2 : 1;
  if (g_end_signal != kNoEndSignal) return;
  const std::int64_t deadline = MonotonicNs() + timeout_ns;
  for (;;) {
    const std::int64_t left = deadline - MonotonicNs();
    if (left <= 0) return;
    // Rounded up: a wait cut short by rounding would only come back for the rest.
    const int left_ms = static_cast<int>(std::min<std::int64_t>((left + 999'999) / 1'000'000, 60'000));
    const int ready = ::poll(fds, count, left_ms);
    if (ready < 0 && errno == EINTR) {
      if (g_end_signal != kNoEndSignal) return;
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

std::int64_t MonotonicNs() { return ClockNs(); }

}  // namespace kit
