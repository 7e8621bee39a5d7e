/*
 * Runs a program as a child and gathers its output, exit status, resource use and, when asked, its
 * CPU over a sampling window. RunChild forks, then alternates between emptying the output pipe and
 * a wait that does not block, until the child is reaped or a deadline passes. For a sampled run it
 * reads the threads' run times before and after one long sleep, then asks the child to end. The
 * share methods divide those differences by the wall time, and Field and Word pick values out of
 * the captured text.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace perf {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepNs(std::int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  // An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::optional<std::int64_t> ProcessRunNs(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (tasks == nullptr) return std::nullopt;
  std::int64_t total = 0;
  bool any = false;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
    long long run = 0;
    // A thread can end between the listing and this read; it is then passed over, and only if no
    // thread could be read is there no result.
    if (stat >> run) {
      total += run;
      any = true;
    }
  }
  closedir(tasks);
  if (!any) return std::nullopt;
  return total;
}

std::optional<double> ChildResult::CpuShare() const {
  // The wall time stays 0 when no window was sampled. With 250 ms of CPU in a 10 s window the
  // share is 0.025; several busy threads can take it above 1.
  if (!window_cpu_ns || window_wall_ns <= 0) return std::nullopt;
  return static_cast<double>(*window_cpu_ns) / window_wall_ns;
}

std::optional<double> ChildResult::ServerShare() const {
  if (!window_server_ns || window_wall_ns <= 0) return std::nullopt;
  return static_cast<double>(*window_server_ns) / window_wall_ns;
}

ChildResult RunChild(const ChildRun& run) {
  ChildResult result;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  std::vector<std::string> argv_store{run.program};
  argv_store.insert(argv_store.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_store, which must not change from here to execv.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err_path = run.workdir + "/stderr.txt";

  result.fork_ns = MonotonicNs();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return result;
  }
  if (pid == 0) {
    if (chdir(run.workdir.c_str()) != 0) _exit(127);
    dup2(pipe_fds[1], STDOUT_FILENO);
    // Appending keeps the messages of earlier children that ran in the same folder.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent; 127 makes the result
    // not ok.
    _exit(127);
  }
  close(pipe_fds[1]);
  const int out_fd = pipe_fds[0];
  // Without this, drain would block on an empty pipe and poll_until could not watch its deadline.
  fcntl(out_fd, F_SETFL, O_NONBLOCK);

  auto drain = [&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(out_fd, buf, sizeof buf);
      if (n <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(n));
    }
  };
  auto server_ns = [&]() -> std::optional<std::int64_t> {
    return run.server > 0 ? ProcessRunNs(run.server) : std::nullopt;
  };

  bool reaped = false;
  auto poll_until = [&](std::int64_t deadline) {
    while (!reaped && MonotonicNs() < deadline) {
      // Emptying the pipe on each round keeps a talkative child from blocking on a full one.
      drain();
      const pid_t r = wait4(pid, &result.status, WNOHANG, &result.usage);
      if (r == pid) {
        reaped = true;
        break;
      }
      SleepNs(2'000'000);
    }
  };

  if (run.run_ns > 0) {
    poll_until(result.fork_ns + run.settle_ns);
    if (!reaped && run.on_settled) {
      run.on_settled();
      poll_until(MonotonicNs() + 500'000'000);
    }
    if (!reaped) {
      const auto cpu0 = ProcessRunNs(pid);
      const auto s0 = server_ns();
      const std::int64_t wall0 = MonotonicNs();
      // Sleeps, without polling, so the sampler costs the machine nothing.
      SleepNs(run.run_ns);
      const auto cpu1 = ProcessRunNs(pid);
      const auto s1 = server_ns();
      result.window_wall_ns = MonotonicNs() - wall0;
      if (cpu0 && cpu1) result.window_cpu_ns = *cpu1 - *cpu0;
      if (s0 && s1) result.window_server_ns = *s1 - *s0;
      // The child has to catch SIGTERM and exit with 0 to count as ok; death by the signal itself
      // fails the WIFEXITED test below.
      kill(pid, SIGTERM);
    }
  }
  // The timeout counts from here, so settling and sampling do not use it up.
  poll_until(MonotonicNs() + run.timeout_ns);
  if (!reaped) {
    kill(pid, SIGKILL);
    wait4(pid, &result.status, 0, &result.usage);
    std::fprintf(stderr, "perf_runner: %s did not end in time and was killed\n", run.program.c_str());
  }
  // Fetches what the child wrote between the last poll and its end.
  drain();
  close(out_fd);
  result.ok = WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
  if (!result.ok) {
    std::fprintf(stderr, "perf_runner: %s ended with status 0x%x (see %s)\n", run.program.c_str(), result.status,
                 err_path.c_str());
  }
  return result;
}

std::optional<double> Field(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    if (word == key) {
      double v = 0;
      // If no number follows the key, the stream fails, which ends the loop and gives nullopt.
      if (in >> v) return v;
    }
  }
  return std::nullopt;
}

std::string Word(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    if (word == key && in >> word) return word;
  }
  return "?";
}

}  // namespace perf
