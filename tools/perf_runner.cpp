// Measures the game against the plain SDL2 reference program and prints one
// table of ratios, every figure taken in this run on the display in DISPLAY.
//
//   perf_runner --bench-dir DIR --game PATH --assets DIR [--xserver-pid PID]
//               [--seconds S] [--repeats R] [--frames N] [--cpu-rounds K]
//               [--quick]
//
// Each program runs as a child process in a scratch folder holding the three
// pictures (the game writes its log there):
//   1. the unthrottled frame: game_probe and reference_sdl_demo, --throw held,
//      measure N frames after a warm-up from inside (process CPU clock, all
//      threads; monotonic wall clock); medians of R interleaved runs;
//   2. CPU at the display rate: the real game and the reference --paced run
//      S seconds after a settling second; their CPU is the sum of the
//      per-thread run times in /proc/<pid>/task/*/schedstat (nanoseconds)
//      over that window;
//   3. start-up: the monotonic time from just before fork to the first
//      presented frame, which each child prints; medians of R interleaved
//      runs after one unmeasured run each;
//   4. peak resident memory: ru_maxrss from wait4 of the step-2 runs;
//   5. every other Google Benchmark in the bench folder (bench_*), run with
//      JSON output; each figure is set against its own same-run reference:
//      the benchmark's "x_memcpy" counter where it has one, else a benchmark
//      of the same executable named Memcpy, Reference, Plain or Baseline;
//   6. frame intervals at the display rate: S seconds of times between
//      frames, from game_probe --intervals (the game as it runs, through X
//      Present, and again with --no-x-present on the kit's own clock),
//      from reference_sdl_demo --vsync (SDL's renderer with vsync on), and from reference_present_clock, a bare client that only asks
//      the X server for a notification at each vertical blank: the server's
//      own clock, which the other three are set against;
//   7. CPU of the game and the X server together (schedstat of both, as in
//      step 2) over S seconds in five states: paused (another window of
//      ours has the focus), idle at the display rate, walking (the right and
//      left arrows held in turn, half a second each, through XTest), jumping
//      (C held) and throwing (X held); against floors measured the same way
//      in the same run: reference_present_clock as the bare Present-clock
//      client, the same presenting a 328x320 region of a pixmap at every
//      vertical blank, and a process that only wakes 60 times a second.
//      The eight are measured in turn, K rounds one after the other
//      (--cpu-rounds, 3; 1 with --quick), so that a drift of the machine's
//      load falls on floors and game alike; each figure is the median of
//      its rounds, the spread beside it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepNs(std::int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The figures that were measured (a failed run gives NaN).
std::vector<double> Measured(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  return v;
}

// Of the figures that were measured.
double Median(std::vector<double> v) {
  v = Measured(std::move(v));
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- child processes -----------------------------------------------------------

struct ChildResult {
  bool ok = false;  // started, ended by itself (or by our SIGTERM) with exit 0
  int status = 0;
  rusage usage{};
  std::string out;  // its standard output
  std::int64_t fork_ns = 0;
  std::optional<std::int64_t> window_cpu_ns;  // CPU over the sampling window
  std::optional<std::int64_t> window_xserver_ns;
  std::int64_t window_wall_ns = 0;
};

// Sum of the run times of every thread of `pid`, in nanoseconds (first field
// of each task's schedstat). Threads that ended are missed, which is why only
// windows in steady running are measured this way.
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
    if (stat >> run) {
      total += run;
      any = true;
    }
  }
  closedir(tasks);
  if (!any) return std::nullopt;
  return total;
}

struct ChildRun {
  std::string program;
  std::vector<std::string> args;
  std::string workdir;
  // 0: wait for the child to end by itself. Otherwise: let it settle for
  // settle_ns, sample its CPU over run_ns, then end it with SIGTERM.
  std::int64_t settle_ns = 0;
  std::int64_t run_ns = 0;
  pid_t xserver = 0;
  std::int64_t timeout_ns = 60'000'000'000;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  // Called once the child has settled; sampling starts half a second later.
  std::function<void()> on_settled;
};

ChildResult RunChild(const ChildRun& run) {
  ChildResult result;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  std::vector<std::string> argv_store{run.program};
  argv_store.insert(argv_store.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err_path = run.workdir + "/stderr.txt";

  result.fork_ns = MonotonicNs();
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (chdir(run.workdir.c_str()) != 0) _exit(127);
    dup2(pipe_fds[1], STDOUT_FILENO);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  const int out_fd = pipe_fds[0];
  fcntl(out_fd, F_SETFL, O_NONBLOCK);

  auto drain = [&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(out_fd, buf, sizeof buf);
      if (n <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(n));
    }
  };
  auto xserver_ns = [&]() -> std::optional<std::int64_t> {
    return run.xserver > 0 ? ProcessRunNs(run.xserver) : std::nullopt;
  };

  bool reaped = false;
  auto poll_until = [&](std::int64_t deadline) {
    while (!reaped && MonotonicNs() < deadline) {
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
      const auto x0 = xserver_ns();
      const std::int64_t wall0 = MonotonicNs();
      // Sleeps, without polling, so the sampler costs the machine nothing.
      SleepNs(run.run_ns);
      const auto cpu1 = ProcessRunNs(pid);
      const auto x1 = xserver_ns();
      result.window_wall_ns = MonotonicNs() - wall0;
      if (cpu0 && cpu1) result.window_cpu_ns = *cpu1 - *cpu0;
      if (x0 && x1) result.window_xserver_ns = *x1 - *x0;
      kill(pid, SIGTERM);
    }
  }
  poll_until(MonotonicNs() + run.timeout_ns);
  if (!reaped) {
    kill(pid, SIGKILL);
    wait4(pid, &result.status, 0, &result.usage);
    std::fprintf(stderr, "perf_runner: %s did not end in time and was killed\n", run.program.c_str());
  }
  drain();
  close(out_fd);
  result.ok = WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
  if (!result.ok) {
    std::fprintf(stderr, "perf_runner: %s ended with status 0x%x (see %s)\n", run.program.c_str(), result.status,
                 err_path.c_str());
  }
  return result;
}

// The number after `key` in a child's output ("key value" pairs).
std::optional<double> Field(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    if (word == key) {
      double v = 0;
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

// --- Google Benchmark JSON -----------------------------------------------------

struct BenchFigure {
  std::string name;
  std::string label;
  double real_ns = NAN;
  double cpu_ns = NAN;
  double x_memcpy = NAN;   // a benchmark's own ratio against a memcpy timed with it
  double memcpy_ns = NAN;  // that memcpy's time
  std::string error;
};

double UnitToNs(const std::string& unit) {
  if (unit == "us") return 1e3;
  if (unit == "ms") return 1e6;
  if (unit == "s") return 1e9;
  return 1;
}

// A string value of `key` inside one flat JSON object (enough for the
// objects Google Benchmark writes in its "benchmarks" array).
std::optional<std::string> JsonString(const std::string& object, const std::string& key) {
  const std::string pattern = "\"" + key + "\":";
  auto at = object.find(pattern);
  if (at == std::string::npos) return std::nullopt;
  at = object.find('"', at + pattern.size());
  if (at == std::string::npos) return std::nullopt;
  std::string value;
  for (std::size_t i = at + 1; i < object.size() && object[i] != '"'; ++i) {
    if (object[i] == '\\' && i + 1 < object.size()) ++i;
    value += object[i];
  }
  return value;
}

std::optional<double> JsonNumber(const std::string& object, const std::string& key) {
  const std::string pattern = "\"" + key + "\":";
  const auto at = object.find(pattern);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(object.c_str() + at + pattern.size(), nullptr);
}

std::vector<BenchFigure> ParseBenchmarkJson(const std::string& text) {
  std::vector<BenchFigure> figures;
  auto at = text.find("\"benchmarks\"");
  if (at == std::string::npos) return figures;
  for (;;) {
    const auto open = text.find('{', at);
    if (open == std::string::npos) break;
    const auto close = text.find('}', open);  // the objects hold no nested ones
    if (close == std::string::npos) break;
    const std::string object = text.substr(open, close - open + 1);
    at = close + 1;
    const auto run_type = JsonString(object, "run_type");
    if (run_type && *run_type != "iteration") continue;  // aggregates of repetitions
    BenchFigure f;
    f.name = JsonString(object, "name").value_or("?");
    const double scale = UnitToNs(JsonString(object, "time_unit").value_or("ns"));
    f.real_ns = JsonNumber(object, "real_time").value_or(NAN) * scale;
    f.cpu_ns = JsonNumber(object, "cpu_time").value_or(NAN) * scale;
    f.label = JsonString(object, "label").value_or("");
    f.x_memcpy = JsonNumber(object, "x_memcpy").value_or(NAN);
    f.memcpy_ns = JsonNumber(object, "memcpy_us").value_or(NAN) * 1e3;
    if (object.find("\"error_occurred\": true") != std::string::npos ||
        object.find("\"error_occurred\":true") != std::string::npos) {
      f.error = JsonString(object, "error_message").value_or("error");
    }
    figures.push_back(f);
  }
  return figures;
}

bool IsReferenceName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"memcpy", "reference", "plain", "baseline"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// The reference a figure is set against: among its executable's references,
// the one sharing the longest run of leading characters after "BM_" (so
// BM_PadStateCached pairs with BM_PadStateReference... where both exist),
// else the first.
const BenchFigure* ReferenceFor(const BenchFigure& f, const std::vector<BenchFigure>& all) {
  const BenchFigure* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& r : all) {
    if (!IsReferenceName(r.name) || !r.error.empty()) continue;
    std::size_t len = 0;
    while (len < f.name.size() && len < r.name.size() && f.name[len] == r.name[len]) ++len;
    if (best == nullptr || len > best_len) {
      best = &r;
      best_len = len;
    }
  }
  return best;
}

// Figures of other benchmarks left out of the table: the 16-bit screen layout
// (the figures are taken on a 24-bit desktop), per-source variants and the
// device reads and single-picture loads that the rows above already sum up.
bool Skipped(const BenchFigure& f) {
  if (f.label.rfind("rgb565", 0) == 0) return true;
  for (const char* part : {"_Source", "BM_SdlKeyboardRead", "BM_SdlJoypadPollAndRead", "BM_LoadOne"}) {
    if (f.name.find(part) != std::string::npos) return true;
  }
  return false;
}

// Row titles for the benchmarks the table is about; others keep their names.
std::string Title(const BenchFigure& f) {
  if (f.name == "BM_GetPadState_Cached") return "GetPadState(0x1001), cached";
  if (f.name == "BM_GetPadState_NewTick") return "GetPadState(0x1001), on a new tick";
  if (f.name.rfind("BM_LoadGamePictures", 0) == 0) return "decoding the three pictures";
  if (!f.label.empty()) return f.name + " [" + f.label + "]";
  return f.name;
}

// --- the table -------------------------------------------------------------------

std::string Fmt(const char* format, double v) {
  if (std::isnan(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string Ratio(double ours, double reference) {
  if (std::isnan(ours) || std::isnan(reference) || reference <= 0) return "n/a";
  return Fmt("%.2fx", ours / reference);
}

std::string Duration(double ns) {
  if (std::isnan(ns)) return "n/a";
  if (ns >= 1e9) return Fmt("%.2f s", ns / 1e9);
  if (ns >= 1e6) return Fmt("%.2f ms", ns / 1e6);
  if (ns >= 1e3) return Fmt("%.2f us", ns / 1e3);
  return Fmt("%.1f ns", ns);
}

struct Row {
  std::string what, ours, reference, ratio, aim, met;
};

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown CPU";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// --- frame intervals ----------------------------------------------------------------

struct Intervals {
  std::size_t n = 0;
  double mean_us = NAN, sd_us = NAN, max_us = NAN;
  long missed = -1;  // intervals that spanned more than one period, in periods
};

// The "interval_list d1,d2,..." of a child's output, in microseconds;
// `period_us` is the display's period the missed vertical blanks are
// counted in.
Intervals IntervalsOf(const std::string& out, double period_us) {
  Intervals r;
  const auto at = out.find("interval_list ");
  if (at == std::string::npos) return r;
  std::vector<double> d;
  std::istringstream in(out.substr(at + 14, out.find('\n', at) - at - 14));
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) d.push_back(std::strtod(item.c_str(), nullptr));
  }
  if (d.size() < 2) return r;
  double sum = 0, largest = 0;
  for (double v : d) {
    sum += v;
    largest = std::max(largest, v);
  }
  const double mean = sum / d.size();
  double sq = 0;
  r.missed = 0;
  for (double v : d) {
    sq += (v - mean) * (v - mean);
    if (!std::isnan(period_us)) r.missed += std::max(0L, std::lround(v / period_us) - 1);
  }
  r.n = d.size();
  r.mean_us = mean;
  r.sd_us = std::sqrt(sq / (d.size() - 1));
  r.max_us = largest;
  return r;
}

std::string Describe(const Intervals& i) {
  if (i.n == 0) return "n/a";
  char buf[160];
  std::snprintf(buf, sizeof buf, "mean %.3f ms, sd %.2f ms, largest %.1f ms, missed %ld (%zu intervals)",
                i.mean_us / 1e3, i.sd_us / 1e3, i.max_us / 1e3, i.missed, i.n);
  return buf;
}

// --- the desktop's part in the CPU rows ------------------------------------------

// Takes the focus from the game with a window of its own, or holds walking
// keys through XTest, on a connection of its own to the X server.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    StopWalking();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Maps a small window and gives it the focus once it is viewable.
  void TakeFocus() {
    if (display_ == nullptr) return;
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, 0, 0);
    XMapRaised(display_, w);
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes a{};
      XGetWindowAttributes(display_, w, &a);
      if (a.map_state == IsViewable) break;
      SleepNs(10'000'000);
    }
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // Right and left arrows held in turn, half a second each, until stopped.
  void StartWalking() {
    stop_ = false;
    walker_ = std::thread([this] {
      Display* d = XOpenDisplay(nullptr);
      if (d == nullptr) return;
      const KeyCode keys[2] = {XKeysymToKeycode(d, XK_Right), XKeysymToKeycode(d, XK_Left)};
      for (int turn = 0; !stop_; turn ^= 1) {
        XTestFakeKeyEvent(d, keys[turn], True, CurrentTime);
        XFlush(d);
        for (int i = 0; i < 50 && !stop_; ++i) SleepNs(10'000'000);
        XTestFakeKeyEvent(d, keys[turn], False, CurrentTime);
        XFlush(d);
      }
      XCloseDisplay(d);
    });
  }
  // One key held down until stopped.
  void StartHolding(KeySym key) {
    stop_ = false;
    walker_ = std::thread([this, key] {
      Display* d = XOpenDisplay(nullptr);
      if (d == nullptr) return;
      const KeyCode code = XKeysymToKeycode(d, key);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XFlush(d);
      while (!stop_) SleepNs(10'000'000);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      XFlush(d);
      XCloseDisplay(d);
    });
  }
  void StopWalking() {
    stop_ = true;
    if (walker_.joinable()) walker_.join();
  }

 private:
  Display* display_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::thread walker_;
};

std::string Usage() {
  return "usage: perf_runner --bench-dir DIR --game PATH --assets DIR [--xserver-pid PID] [--seconds S]\n"
         "                   [--repeats R] [--frames N] [--cpu-rounds K] [--quick]\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string bench_dir, game, assets;
  pid_t xserver = 0;
  double seconds = 10;
  int repeats = 7;
  int cpu_rounds = 3;
  long frames = 600;
  double bench_min_time = 0.2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fputs(Usage().c_str(), stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--bench-dir") bench_dir = next();
    else if (arg == "--game") game = next();
    else if (arg == "--assets") assets = next();
    else if (arg == "--xserver-pid") xserver = static_cast<pid_t>(std::stol(next()));
    else if (arg == "--seconds") seconds = std::stod(next());
    else if (arg == "--repeats") repeats = std::stoi(next());
    else if (arg == "--frames") frames = std::stol(next());
    else if (arg == "--cpu-rounds") cpu_rounds = std::max(1, std::stoi(next()));
    else if (arg == "--quick") {
      seconds = 3;
      repeats = 3;
      cpu_rounds = 1;
      frames = 200;
      bench_min_time = 0.05;
    } else {
      std::fputs(Usage().c_str(), stderr);
      return 2;
    }
  }
  if (bench_dir.empty() || game.empty() || assets.empty()) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  // The children start in the scratch folder: every path must be absolute.
  bench_dir = fs::absolute(bench_dir).string();
  game = fs::absolute(game).string();
  assets = fs::absolute(assets).string();
  const std::string probe = bench_dir + "/game_probe";
  const std::string reference = bench_dir + "/reference_sdl_demo";
  for (const auto& p : {probe, reference, game}) {
    if (access(p.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "perf_runner: %s is missing\n", p.c_str());
      return 1;
    }
  }

  // The scratch folder: the pictures, the game's log, the children's stderr.
  char scratch_template[] = "/tmp/actiondemo-perf-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) return 1;
  const std::string work = scratch_template;
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    std::error_code ec;
    fs::copy_file(fs::path(assets) / name, fs::path(work) / name, ec);
    if (ec) {
      std::fprintf(stderr, "perf_runner: %s/%s cannot be copied: %s\n", assets.c_str(), name, ec.message().c_str());
      return 1;
    }
  }

  std::vector<Row> rows;
  std::string renderer = "?";
  const std::string n_text = std::to_string(frames);
  const std::string warm_text = std::to_string(std::max(30L, frames / 10));

  // 1. The unthrottled frame.
  std::fprintf(stderr, "[1/7] unthrottled frames (%d runs each)\n", std::max(1, repeats / 2));
  {
    std::vector<double> game_cpu, game_wall, ref_cpu, ref_wall;
    for (int r = 0; r < std::max(1, repeats / 2); ++r) {
      for (int which = 0; which < 2; ++which) {
        ChildRun run;
        run.workdir = work;
        run.program = which == 0 ? probe : reference;
        run.args = {"--unthrottled", warm_text, n_text, "--throw"};
        const ChildResult res = RunChild(run);
        const auto n = Field(res.out, "frames");
        const auto cpu = Field(res.out, "cpu_ns");
        const auto wall = Field(res.out, "wall_ns");
        if (!res.ok || !n || !cpu || !wall || *n <= 0) continue;
        (which == 0 ? game_cpu : ref_cpu).push_back(*cpu / *n);
        (which == 0 ? game_wall : ref_wall).push_back(*wall / *n);
        if (which == 1) renderer = Word(res.out, "renderer");
      }
    }
    const double gc = Median(game_cpu), rc = Median(ref_cpu), gw = Median(game_wall), rw = Median(ref_wall);
    rows.push_back({"1a. Frame, unthrottled: process CPU per frame", Duration(gc), Duration(rc), Ratio(gc, rc),
                    "<= 0.50x", std::isnan(gc / rc) ? "?" : (gc / rc <= 0.5 ? "yes" : "NO")});
    rows.push_back({"1b. Frame, unthrottled: wall time per frame", Duration(gw), Duration(rw), Ratio(gw, rw),
                    "<= 0.50x", std::isnan(gw / rw) ? "?" : (gw / rw <= 0.5 ? "yes" : "NO")});
  }

  // 2 and 4. CPU at the display rate, and peak memory of the same runs.
  std::fprintf(stderr, "[2/7] %.0f s each at the display rate\n", seconds);
  {
    double per_second[2] = {NAN, NAN}, xserver_per_second[2] = {NAN, NAN}, rss_kib[2] = {NAN, NAN};
    for (int which = 0; which < 2; ++which) {
      ChildRun run;
      run.workdir = work;
      run.program = which == 0 ? game : reference;
      if (which == 1) run.args = {"--paced"};
      run.settle_ns = 2'000'000'000;
      run.run_ns = static_cast<std::int64_t>(seconds * 1e9);
      run.xserver = xserver;
      const ChildResult res = RunChild(run);
      if (res.window_cpu_ns && res.window_wall_ns > 0) {
        per_second[which] = static_cast<double>(*res.window_cpu_ns) / res.window_wall_ns;
      }
      if (res.window_xserver_ns && res.window_wall_ns > 0) {
        xserver_per_second[which] = static_cast<double>(*res.window_xserver_ns) / res.window_wall_ns;
      }
      if (res.ok) rss_kib[which] = static_cast<double>(res.usage.ru_maxrss);
    }
    const double g = per_second[0], r = per_second[1];
    const bool met = g / r <= 0.5 && g < 0.03;
    rows.push_back({"2. CPU at 60 Hz (share of one core)", Fmt("%.2f %%", g * 100), Fmt("%.2f %%", r * 100),
                    Ratio(g, r), "<= 0.50x and < 3 %", std::isnan(g / r) ? "?" : (met ? "yes" : "NO")});
    if (xserver > 0) {
      rows.push_back({"2x. (X server's CPU meanwhile, not counted)", Fmt("%.2f %%", xserver_per_second[0] * 100),
                      Fmt("%.2f %%", xserver_per_second[1] * 100), Ratio(xserver_per_second[0], xserver_per_second[1]),
                      "-", "-"});
    }
    const double diff_mib = (rss_kib[0] - rss_kib[1]) / 1024;
    rows.push_back({"4. Peak resident memory", Fmt("%.1f MiB", rss_kib[0] / 1024), Fmt("%.1f MiB", rss_kib[1] / 1024),
                    Ratio(rss_kib[0], rss_kib[1]) + (std::isnan(diff_mib) ? "" : Fmt(" (%+.1f MiB)", diff_mib)), "<= ref + 8 MiB",
                    std::isnan(diff_mib) ? "?" : (diff_mib <= 8 ? "yes" : "NO")});
  }

  // 3. Start-up to the first presented frame.
  std::fprintf(stderr, "[3/7] start-up (%d runs each)\n", repeats);
  {
    std::vector<double> times[2];
    for (int r = 0; r <= repeats; ++r) {
      for (int which = 0; which < 2; ++which) {
        ChildRun run;
        run.workdir = work;
        run.program = which == 0 ? probe : reference;
        run.args = {"--first-frame"};
        const ChildResult res = RunChild(run);
        const auto first = Field(res.out, "first_frame_ns");
        if (r == 0 || !res.ok || !first) continue;  // run 0 warms caches
        times[which].push_back(*first - static_cast<double>(res.fork_ns));
      }
    }
    const double g = Median(times[0]), r = Median(times[1]);
    rows.push_back({"3. Start-up to first presented frame (median)", Duration(g), Duration(r), Ratio(g, r), "<= 1.10x",
                    std::isnan(g / r) ? "?" : (g / r <= 1.1 ? "yes" : "NO")});
    // Reorder: row 3 before row 4 in the table.
    std::swap(rows[rows.size() - 1], rows[rows.size() - 2]);
  }

  // 5. The other benchmarks, each against its own same-run reference.
  std::fprintf(stderr, "[4/7] other benchmarks\n");
  {
    std::vector<std::string> binaries;
    for (const auto& entry : fs::directory_iterator(bench_dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("bench_", 0) != 0 || !entry.is_regular_file()) continue;
      if (access(entry.path().c_str(), X_OK) != 0) continue;
      binaries.push_back(entry.path().string());
    }
    std::sort(binaries.begin(), binaries.end());
    for (const auto& bin : binaries) {
      const std::string json = work + "/" + fs::path(bin).filename().string() + ".json";
      ChildRun run;
      run.workdir = work;
      run.program = bin;
      run.args = {"--benchmark_out=" + json, "--benchmark_out_format=json",
                   "--benchmark_min_time=" + Fmt("%.2f", bench_min_time)};
      run.timeout_ns = 120'000'000'000;
      RunChild(run);
      const auto figures = ParseBenchmarkJson(ReadFile(json));
      const std::string exe = fs::path(bin).filename().string();
      for (const auto& f : figures) {
        if (IsReferenceName(f.name) || Skipped(f)) continue;
        const std::string title = "5. " + exe + ": " + Title(f);
        if (!f.error.empty()) {
          rows.push_back({title, "error: " + f.error, "", "", "", ""});
          continue;
        }
        if (!std::isnan(f.x_memcpy)) {
          // Timed against a memcpy of the same bytes inside the benchmark.
          const double memcpy_ns = std::isnan(f.memcpy_ns) ? f.real_ns / f.x_memcpy : f.memcpy_ns;
          rows.push_back({title, Duration(f.real_ns), "memcpy of the same bytes: " + Duration(memcpy_ns),
                          Fmt("%.2fx", f.x_memcpy), "-", "-"});
          continue;
        }
        // Tiny calls: CPU time, which preemption on a busy machine does not
        // inflate the way it does wall time.
        const BenchFigure* ref = ReferenceFor(f, figures);
        rows.push_back({title, "CPU " + Duration(f.cpu_ns) + " (wall " + Duration(f.real_ns) + ")",
                        ref ? ref->name + ": CPU " + Duration(ref->cpu_ns) : "none",
                        ref ? Ratio(f.cpu_ns, ref->cpu_ns) : "n/a", "-", "-"});
      }
    }
  }

  // 6. Frame intervals at the display rate.
  std::fprintf(stderr, "[5/7] frame intervals, %.0f s each\n", seconds);
  {
    const std::string clock_program = bench_dir + "/reference_present_clock";
    const std::string s_text = Fmt("%.0f", seconds);
    struct Source {
      std::string program;
      std::vector<std::string> args;
      std::vector<std::pair<std::string, std::string>> env;
      std::string out;
    };
    Source sources[] = {
        {clock_program, {"--seconds", s_text}, {}, ""},
        {probe, {"--intervals", "60", s_text}, {}, ""},
        {probe, {"--intervals", "60", s_text, "--no-x-present"}, {}, ""},
        {reference, {"--vsync", "60", s_text}, {}, ""},
    };
    for (Source& source : sources) {
      if (access(source.program.c_str(), X_OK) != 0) continue;
      ChildRun run;
      run.workdir = work;
      run.program = source.program;
      run.args = source.args;
      run.env = source.env;
      const ChildResult res = RunChild(run);
      if (res.ok) source.out = res.out;
    }
    const Intervals clock = IntervalsOf(sources[0].out, NAN);
    const double period = std::isnan(clock.mean_us) ? 1e6 / 60 : clock.mean_us;
    const Intervals clock_counted = IntervalsOf(sources[0].out, period);
    rows.push_back({"6. Frame intervals: the X server's own clock (bare Present client)", Describe(clock_counted), "-",
                    "-", "-", "-"});
    const char* titles[] = {"", "6a. Frame intervals: the game through X Present",
                            "6b. Frame intervals: the game on the kit's own clock (Present off)",
                            "6c. Frame intervals: plain SDL2 with vsync on"};
    for (int i = 1; i < 4; ++i) {
      const Intervals mine = IntervalsOf(sources[i].out, period);
      std::string ours = Describe(mine);
      const auto server_missed = Field(sources[i].out, "server_missed");
      if (server_missed && *server_missed >= 0) ours += Fmt("; server saw %.0f missed", *server_missed);
      const double sd_diff = (mine.sd_us - clock.sd_us) / 1e3;
      const bool met = mine.n > 0 && mine.missed == 0 && sd_diff <= 0.1 &&
                       (!server_missed || *server_missed <= 0);
      rows.push_back({titles[i], ours, "the clock: sd " + Fmt("%.2f ms", clock.sd_us / 1e3),
                      Fmt("sd %+.2f ms", sd_diff), i == 1 ? "no missed; sd at most the clock's + 0.1 ms" : "-",
                      i == 1 ? (mine.n == 0 ? "?" : (met ? "yes" : "NO")) : "-"});
    }
  }

  // 7. CPU of the game and the X server together, in five states, against
  // the cheapest clients doing what the game must at each vertical blank.
  std::fprintf(stderr, "[6/7] CPU with the X server's: floors, then the game paused, idle, walking, jumping, "
                       "throwing, %.0f s each\n", seconds);
  if (xserver > 0) {
    const std::string clock_program = bench_dir + "/reference_present_clock";
    const std::string long_text = Fmt("%.0f", seconds + 30);
    auto share_of = [&](const std::string& program, std::vector<std::string> args,
                        const std::function<void(Desktop&)>& action) -> double {
      Desktop desktop;
      ChildRun run;
      run.workdir = work;
      run.program = program;
      run.args = std::move(args);
      run.settle_ns = 2'000'000'000;
      run.run_ns = static_cast<std::int64_t>(seconds * 1e9);
      run.xserver = xserver;
      if (action) run.on_settled = [&] { action(desktop); };
      const ChildResult res = RunChild(run);
      desktop.StopWalking();
      if (!res.window_cpu_ns || !res.window_xserver_ns || res.window_wall_ns <= 0) return NAN;
      return static_cast<double>(*res.window_cpu_ns + *res.window_xserver_ns) / res.window_wall_ns;
    };
    const std::string region = "328x320";  // the player's and the shadow's old and new places, walking
    struct State {
      const char* title;
      std::function<void(Desktop&)> action;
      int reference;  // the floor it is measured against (index below); -1: an absolute share
      double aim;     // a ratio, or the absolute share's limit
    };
    // The floors first, then the game in five states; the machine's load
    // drifts, so every one is measured once per round, the rounds one after
    // the other, and each figure is the median of its rounds.
    struct Floor {
      const char* title;
      std::vector<std::string> args;
    };
    const Floor floors[] = {
        {"7r1. Floor: bare Present-clock client + X server", {"--seconds", long_text}},
        {"7r2. Floor: bare client presenting a 328x320 region each vertical blank + X server",
         {"--region", region, "--seconds", long_text}},
        {"7r3. Floor: a process waking 60 times a second, doing nothing", {"--waker", "--seconds", long_text}},
    };
    const State states[] = {
        {"7a. CPU paused (another window active), game + X server", [](Desktop& d) { d.TakeFocus(); }, -1, 0.002},
        {"7b. CPU idle at 60 Hz, game + X server", nullptr, 0, 0.7},
        {"7c. CPU walking at 60 Hz, game + X server", [](Desktop& d) { d.StartWalking(); }, 1, 1.5},
        {"7d. CPU jumping at 60 Hz (C held), game + X server", [](Desktop& d) { d.StartHolding(XK_c); }, 1, 1.7},
        {"7e. CPU throwing at 60 Hz (X held), game + X server", [](Desktop& d) { d.StartHolding(XK_x); }, 1, 1.7},
    };
    constexpr int kFloors = 3, kStates = 5;
    std::vector<double> floor_shares[kFloors], state_shares[kStates];
    for (int round = 0; round < cpu_rounds; ++round) {
      std::fprintf(stderr, "      round %d of %d\n", round + 1, cpu_rounds);
      for (int f = 0; f < kFloors; ++f) floor_shares[f].push_back(share_of(clock_program, floors[f].args, nullptr));
      for (int i = 0; i < kStates; ++i) state_shares[i].push_back(share_of(game, {}, states[i].action));
    }
    auto pct = [](double v) { return Fmt("%.2f %%", v * 100); };
    // The median of a state's rounds, and the spread of them.
    auto figure = [&](const std::vector<double>& all) {
      const std::vector<double> shares = Measured(all);
      const double median = Median(shares);
      if (shares.size() < 2) return pct(median);
      const auto [lo, hi] = std::minmax_element(shares.begin(), shares.end());
      return pct(median) + " (" + Fmt("%.2f", *lo * 100) + " to " + Fmt("%.2f", *hi * 100) + ")";
    };
    double floor_median[kFloors];
    for (int f = 0; f < kFloors; ++f) {
      floor_median[f] = Median(floor_shares[f]);
      rows.push_back({floors[f].title, figure(floor_shares[f]), "-", "-", "-", "-"});
    }
    const char* floor_names[] = {"7r1", "7r2", "7r3"};
    for (int i = 0; i < kStates; ++i) {
      const State& state = states[i];
      const double share = Median(state_shares[i]);
      if (state.reference < 0) {
        rows.push_back({state.title, figure(state_shares[i]), "-", "-", "<= " + pct(state.aim),
                        std::isnan(share) ? "?" : (share <= state.aim ? "yes" : "NO")});
        continue;
      }
      const double reference = floor_median[state.reference];
      const double ratio = share / reference;
      // Against 7r1 as well, where that is not the floor itself.
      const bool also_7r1 = state.reference != 0;
      rows.push_back({state.title, figure(state_shares[i]),
                      std::string(floor_names[state.reference]) + ": " + pct(reference) +
                          (also_7r1 ? "; 7r1: " + pct(floor_median[0]) : ""),
                      Ratio(share, reference) + (also_7r1 ? " (7r1: " + Ratio(share, floor_median[0]) + ")" : ""),
                      "<= " + Fmt("%.1fx", state.aim) + " " + floor_names[state.reference],
                      std::isnan(ratio) ? "?" : (ratio <= state.aim ? "yes" : "NO")});
    }
  } else {
    rows.push_back({"7. CPU with the X server's", "n/a (the X server's process is not known)", "", "", "", ""});
  }

  std::fprintf(stderr, "[7/7] done\n");
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("Machine: %s, %ld cores; display %s; reference renderer: %s\n", CpuModel().c_str(), cores,
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?", renderer.c_str());
  std::printf("Unthrottled: %ld frames after %s warm-up, median of %d runs; display rate: %.0f s each; "
              "start-up: median of %d runs\n\n",
              frames, warm_text.c_str(), std::max(1, repeats / 2), seconds, repeats);
  std::printf("| Row | Ours | Reference (same run) | Ratio | Aim | Met |\n|---|---|---|---|---|---|\n");
  for (const auto& row : rows) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", row.what.c_str(), row.ours.c_str(), row.reference.c_str(),
                row.ratio.c_str(), row.aim.c_str(), row.met.c_str());
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
