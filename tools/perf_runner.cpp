// Measures the game against the plain SDL2 reference program and prints one
// table of ratios, every figure taken in this run on the display in DISPLAY.
//
//   perf_runner --bench-dir DIR --game PATH --assets DIR [--xserver-pid PID]
//               [--seconds S] [--repeats R] [--frames N] [--cpu-rounds K]
//               [--only N,M,...] [--quick]
//
// Each program runs as a child process (perf/child_process.h) in a scratch
// folder holding the three pictures (the game writes its log there). The
// steps, in the order of kSteps below, each adding the rows of its number:
//   1. the unthrottled frame: game_probe and reference_sdl_demo, --throw held,
//      measure N frames after a warm-up from inside (process CPU clock, all
//      threads; monotonic wall clock); medians of R/2 interleaved runs (at
//      least one);
//   2. CPU at the display rate: the real game and the reference --paced run
//      S seconds after a settling second; their CPU is the sum of the
//      per-thread run times in /proc/<pid>/task/*/schedstat (nanoseconds)
//      over that window;
//   3. start-up: the monotonic time from just before fork to the first
//      presented frame, which each child prints; medians of R interleaved
//      runs after one unmeasured run each;
//   4. peak resident memory: ru_maxrss from wait4 of the step-2 runs;
//   5. every other Google Benchmark in the bench folder (bench_*), run with
//      JSON output (perf/bench_json.h); each figure is set against its own
//      same-run reference: the benchmark's "x_memcpy" counter where it has
//      one, else a benchmark of the same executable named Memcpy, Reference,
//      Plain or Baseline;
//   6. frame intervals at the display rate: S seconds of times between
//      frames, from game_probe --intervals (the game as it runs, through X
//      Present, and again with --no-x-present on the kit's own clock),
//      from reference_sdl_demo --vsync (SDL's renderer with vsync on), and
//      from reference_present_clock, a bare client that only asks the X
//      server for a notification at each vertical blank: the server's own
//      clock, which the other three are set against;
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
//      its rounds, the spread beside it;
//   8. CPU of the game and a Wayland compositor together (weston on its X11
//      backend in a window on the X server, perf/compositor.h; the game on
//      SDL's Wayland driver, presenting from the kit's own wl_shm buffers),
//      over S seconds idle and walking, against two floors in the same
//      rounds as step 7: reference_wayland_client committing at each frame
//      callback with nothing damaged, and the same damaging a 328x320 region
//      of its buffer each frame. The X server's part of weston's output is
//      not counted, for game and floors alike.
// --only runs the steps named (by number) and leaves the others out.
//
// Adding a step (say, the web page's CPU in a browser against a bare page):
//   - write `void MeasureSomething(Bench& b)`: it runs its programs with
//     RunChild(b.Child(program, args)), and adds its rows with b.AddRow(tag,
//     ...), which numbers them by the step's place in kSteps ("8a. ...");
//     b.RowName(tag) names another row of the step in a reference cell;
//   - add one entry to kSteps at the end: its progress label (a function of
//     the Bench, for counts and durations) and that function.
//   A step that needs a server of its own (a compositor, a browser) starts it
//   in its function, gives the programs its address through ChildRun::env
//   (WAYLAND_DISPLAY, a URL argument), sets ChildRun::server to its pid so
//   that its CPU is sampled over the same window as the program's
//   (ChildResult::ServerShare), and ends it before returning. Describe the
//   rows in docs/performance.md's table.
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "perf/bench_json.h"
#include "perf/child_process.h"
#include "perf/compositor.h"
#include "perf/desktop.h"

namespace fs = std::filesystem;
using namespace perf;

namespace {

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

// --- the table's cells ---------------------------------------------------------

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

std::string Percent(double share) { return Fmt("%.2f %%", share * 100); }

std::string Duration(double ns) {
  if (std::isnan(ns)) return "n/a";
  if (ns >= 1e9) return Fmt("%.2f s", ns / 1e9);
  if (ns >= 1e6) return Fmt("%.2f ms", ns / 1e6);
  if (ns >= 1e3) return Fmt("%.2f us", ns / 1e3);
  return Fmt("%.1f ns", ns);
}

// The "Met" cell: "?" when the figure was not measured.
std::string Verdict(double figure, bool met) { return std::isnan(figure) ? "?" : (met ? "yes" : "NO"); }
std::string AtMost(double figure, double limit) { return Verdict(figure, figure <= limit); }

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

// --- what every step reads and adds to -------------------------------------------

struct Options {
  std::string bench_dir, game, assets;  // absolute paths
  pid_t xserver = 0;
  double seconds = 10;
  int repeats = 7;
  int cpu_rounds = 3;
  long frames = 600;
  double bench_min_time = 0.2;
  std::vector<int> only;  // the steps to run; empty: all
};

struct Bench {
  Options opt;
  std::string work;                      // the scratch folder the children run in
  std::string probe, reference, clock;   // bench/game_probe, reference_sdl_demo, reference_present_clock
  int step = 0;                          // the number of the step running (its place in kSteps)
  std::vector<Row> rows;
  std::string renderer = "?";            // the reference's SDL renderer, from step 1
  double rss_kib[2] = {NAN, NAN};        // step 2's runs, game and reference, for step 4

  int UnthrottledRuns() const { return std::max(1, opt.repeats / 2); }
  std::string WarmFrames() const { return std::to_string(std::max(30L, opt.frames / 10)); }
  std::string SecondsText(double extra = 0) const { return Fmt("%.0f", opt.seconds + extra); }

  ChildRun Child(const std::string& program, std::vector<std::string> args = {}) const {
    ChildRun run;
    run.workdir = work;
    run.program = program;
    run.args = std::move(args);
    return run;
  }
  // A child that settles for two seconds and is sampled over S seconds with
  // the X server beside it.
  ChildRun SampledChild(const std::string& program, std::vector<std::string> args = {}) const {
    ChildRun run = Child(program, std::move(args));
    run.settle_ns = 2'000'000'000;
    run.run_ns = static_cast<std::int64_t>(opt.seconds * 1e9);
    run.server = opt.xserver;
    return run;
  }

  // "<step><tag>", the name of one of this step's rows ("7r1").
  std::string RowName(const std::string& tag) const { return std::to_string(step) + tag; }
  void AddRow(const std::string& tag, const std::string& what, std::string ours, std::string reference = "-",
              std::string ratio = "-", std::string aim = "-", std::string met = "-") {
    rows.push_back({RowName(tag) + ". " + what, std::move(ours), std::move(reference), std::move(ratio),
                    std::move(aim), std::move(met)});
  }
};

// --- 1. the unthrottled frame ------------------------------------------------------

void MeasureUnthrottledFrame(Bench& b) {
  std::vector<double> cpu_per_frame[2], wall_per_frame[2];  // game, reference
  const std::string programs[2] = {b.probe, b.reference};
  for (int r = 0; r < b.UnthrottledRuns(); ++r) {
    for (int which = 0; which < 2; ++which) {
      const ChildResult res =
          RunChild(b.Child(programs[which], {"--unthrottled", b.WarmFrames(), std::to_string(b.opt.frames), "--throw"}));
      const auto n = Field(res.out, "frames");
      const auto cpu = Field(res.out, "cpu_ns");
      const auto wall = Field(res.out, "wall_ns");
      if (!res.ok || !n || !cpu || !wall || *n <= 0) continue;
      cpu_per_frame[which].push_back(*cpu / *n);
      wall_per_frame[which].push_back(*wall / *n);
      if (which == 1) b.renderer = Word(res.out, "renderer");
    }
  }
  const double gc = Median(cpu_per_frame[0]), rc = Median(cpu_per_frame[1]);
  const double gw = Median(wall_per_frame[0]), rw = Median(wall_per_frame[1]);
  b.AddRow("a", "Frame, unthrottled: process CPU per frame", Duration(gc), Duration(rc), Ratio(gc, rc), "<= 0.50x",
           AtMost(gc / rc, 0.5));
  b.AddRow("b", "Frame, unthrottled: wall time per frame", Duration(gw), Duration(rw), Ratio(gw, rw), "<= 0.50x",
           AtMost(gw / rw, 0.5));
}

// --- 2. CPU at the display rate (and the runs' memory, for step 4) -----------------

void MeasureDisplayRateCpu(Bench& b) {
  double share[2] = {NAN, NAN}, server_share[2] = {NAN, NAN};
  for (int which = 0; which < 2; ++which) {
    const ChildResult res = which == 0 ? RunChild(b.SampledChild(b.opt.game))
                                       : RunChild(b.SampledChild(b.reference, {"--paced"}));
    share[which] = res.CpuShare().value_or(NAN);
    server_share[which] = res.ServerShare().value_or(NAN);
    if (res.ok) b.rss_kib[which] = static_cast<double>(res.usage.ru_maxrss);
  }
  const double g = share[0], r = share[1];
  b.AddRow("", "CPU at 60 Hz (share of one core)", Percent(g), Percent(r), Ratio(g, r), "<= 0.50x and < 3 %",
           Verdict(g / r, g / r <= 0.5 && g < 0.03));
  if (b.opt.xserver > 0) {
    b.AddRow("x", "(X server's CPU meanwhile, not counted)", Percent(server_share[0]), Percent(server_share[1]),
             Ratio(server_share[0], server_share[1]));
  }
}

// --- 3. start-up to the first presented frame ---------------------------------------

void MeasureStartUp(Bench& b) {
  std::vector<double> times[2];
  const std::string programs[2] = {b.probe, b.reference};
  for (int r = 0; r <= b.opt.repeats; ++r) {
    for (int which = 0; which < 2; ++which) {
      const ChildResult res = RunChild(b.Child(programs[which], {"--first-frame"}));
      const auto first = Field(res.out, "first_frame_ns");
      if (r == 0 || !res.ok || !first) continue;  // run 0 warms caches
      times[which].push_back(*first - static_cast<double>(res.fork_ns));
    }
  }
  const double g = Median(times[0]), r = Median(times[1]);
  b.AddRow("", "Start-up to first presented frame (median)", Duration(g), Duration(r), Ratio(g, r), "<= 1.10x",
           AtMost(g / r, 1.1));
}

// --- 4. peak resident memory of step 2's runs -----------------------------------------

void ReportPeakMemory(Bench& b) {
  const double game_kib = b.rss_kib[0], reference_kib = b.rss_kib[1];
  const double diff_mib = (game_kib - reference_kib) / 1024;
  b.AddRow("", "Peak resident memory", Fmt("%.1f MiB", game_kib / 1024), Fmt("%.1f MiB", reference_kib / 1024),
           Ratio(game_kib, reference_kib) + (std::isnan(diff_mib) ? "" : Fmt(" (%+.1f MiB)", diff_mib)),
           "<= ref + 8 MiB", AtMost(diff_mib, 8));
}

// --- 5. the other benchmarks, each against its own same-run reference ----------------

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
  if (f.name.rfind("BM_UpkeepSleep_StopFlag", 0) == 0) return "the upkeep thread's sleep on its stop flag";
  if (!f.label.empty()) return f.name + " [" + f.label + "]";
  return f.name;
}

void MeasureOtherBenchmarks(Bench& b) {
  std::vector<std::string> binaries;
  for (const auto& entry : fs::directory_iterator(b.opt.bench_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("bench_", 0) != 0 || !entry.is_regular_file()) continue;
    if (access(entry.path().c_str(), X_OK) != 0) continue;
    binaries.push_back(entry.path().string());
  }
  std::sort(binaries.begin(), binaries.end());
  for (const auto& bin : binaries) {
    const std::string exe = fs::path(bin).filename().string();
    const std::string json = b.work + "/" + exe + ".json";
    ChildRun run = b.Child(bin, {"--benchmark_out=" + json, "--benchmark_out_format=json",
                                 "--benchmark_min_time=" + Fmt("%.2f", b.opt.bench_min_time)});
    run.timeout_ns = 120'000'000'000;
    RunChild(run);
    const auto figures = ParseBenchmarkJson(ReadFile(json));
    for (const auto& f : figures) {
      if (IsReferenceName(f.name) || Skipped(f)) continue;
      const std::string title = exe + ": " + Title(f);
      if (!f.error.empty()) {
        b.AddRow("", title, "error: " + f.error, "", "", "", "");
        continue;
      }
      if (!std::isnan(f.x_memcpy)) {
        // Timed against a memcpy of the same bytes inside the benchmark.
        const double memcpy_ns = std::isnan(f.memcpy_ns) ? f.real_ns / f.x_memcpy : f.memcpy_ns;
        b.AddRow("", title, Duration(f.real_ns), "memcpy of the same bytes: " + Duration(memcpy_ns),
                 Fmt("%.2fx", f.x_memcpy));
        continue;
      }
      // Tiny calls: CPU time, which preemption on a busy machine does not
      // inflate the way it does wall time.
      const BenchFigure* ref = ReferenceFor(f, figures);
      b.AddRow("", title, "CPU " + Duration(f.cpu_ns) + " (wall " + Duration(f.real_ns) + ")",
               ref ? ref->name + ": CPU " + Duration(ref->cpu_ns) : "none", ref ? Ratio(f.cpu_ns, ref->cpu_ns) : "n/a");
    }
  }
}

// --- 6. frame intervals at the display rate -------------------------------------------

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

void MeasureFrameIntervals(Bench& b) {
  const std::string s = b.SecondsText();
  struct Source {
    const char* tag;  // "" for the clock the others are set against
    const char* title;
    std::string program;
    std::vector<std::string> args;
    std::string out;
  };
  Source sources[] = {
      {"", "Frame intervals: the X server's own clock (bare Present client)", b.clock, {"--seconds", s}, ""},
      {"a", "Frame intervals: the game through X Present", b.probe, {"--intervals", "60", s}, ""},
      {"b", "Frame intervals: the game on the kit's own clock (Present off)", b.probe,
       {"--intervals", "60", s, "--no-x-present"}, ""},
      {"c", "Frame intervals: plain SDL2 with vsync on", b.reference, {"--vsync", "60", s}, ""},
  };
  for (Source& source : sources) {
    if (access(source.program.c_str(), X_OK) != 0) continue;
    const ChildResult res = RunChild(b.Child(source.program, source.args));
    if (res.ok) source.out = res.out;
  }
  const Intervals clock = IntervalsOf(sources[0].out, NAN);
  const double period = std::isnan(clock.mean_us) ? 1e6 / 60 : clock.mean_us;
  b.AddRow(sources[0].tag, sources[0].title, Describe(IntervalsOf(sources[0].out, period)));
  for (int i = 1; i < 4; ++i) {
    const Intervals mine = IntervalsOf(sources[i].out, period);
    std::string ours = Describe(mine);
    const auto server_missed = Field(sources[i].out, "server_missed");
    if (server_missed && *server_missed >= 0) ours += Fmt("; server saw %.0f missed", *server_missed);
    const double sd_diff = (mine.sd_us - clock.sd_us) / 1e3;
    // Only the game through X Present has an aim: nothing missed, and no
    // more jitter than the server's own clock.
    const bool aimed = i == 1;
    const bool met = mine.n > 0 && mine.missed == 0 && sd_diff <= 0.1 && (!server_missed || *server_missed <= 0);
    b.AddRow(sources[i].tag, sources[i].title, ours, "the clock: sd " + Fmt("%.2f ms", clock.sd_us / 1e3),
             Fmt("sd %+.2f ms", sd_diff), aimed ? "no missed; sd at most the clock's + 0.1 ms" : "-",
             aimed ? (mine.n == 0 ? "?" : (met ? "yes" : "NO")) : "-");
  }
}

// --- 7. CPU of the game and the X server together, against floors -------------------

// The median of a share's rounds, and the spread of them.
std::string RoundsFigure(const std::vector<double>& all) {
  const std::vector<double> shares = Measured(all);
  const double median = Median(shares);
  if (shares.size() < 2) return Percent(median);
  const auto [lo, hi] = std::minmax_element(shares.begin(), shares.end());
  return Percent(median) + " (" + Fmt("%.2f", *lo * 100) + " to " + Fmt("%.2f", *hi * 100) + ")";
}

// The program's and its display server's CPU together over the sampling
// window of `run`, as a share of one core, the desktop doing `action` once
// it has settled.
double ShareWithServer(ChildRun run, const std::function<void(Desktop&)>& action) {
  Desktop desktop;
  if (action) run.on_settled = [&] { action(desktop); };
  const ChildResult res = RunChild(run);
  desktop.StopWalking();
  const auto own = res.CpuShare(), server = res.ServerShare();
  return own && server ? *own + *server : NAN;
}

// A floor of the CPU rows: a bare client's row tag, title and arguments.
struct CpuFloor {
  const char* tag;
  const char* title;
  std::vector<std::string> args;
};
// A state of the game measured in the CPU rows.
struct CpuState {
  const char* tag;
  const char* title;
  std::function<void(Desktop&)> action;
  int floor;   // the floor it is measured against (an index); -1: an absolute share
  double aim;  // a ratio, or the absolute share's limit
};

void MeasureCpuWithServer(Bench& b) {
  if (b.opt.xserver <= 0) {
    b.AddRow("", "CPU with the X server's", "n/a (the X server's process is not known)", "", "", "", "");
    return;
  }
  // The floors: the cheapest clients doing what the game must at each
  // vertical blank. They outlive the sampling window (which ends them).
  const std::string long_text = b.SecondsText(30);
  const std::string region = "328x320";  // the player's and the shadow's old and new places, walking
  const CpuFloor floors[] = {
      {"r1", "Floor: bare Present-clock client + X server", {"--seconds", long_text}},
      {"r2", "Floor: bare client presenting a 328x320 region each vertical blank + X server",
       {"--region", region, "--seconds", long_text}},
      {"r3", "Floor: a process waking 60 times a second, doing nothing", {"--waker", "--seconds", long_text}},
  };
  const CpuState states[] = {
      {"a", "CPU paused (another window active), game + X server", [](Desktop& d) { d.TakeFocus(); }, -1, 0.002},
      {"b", "CPU idle at 60 Hz, game + X server", nullptr, 0, 0.7},
      {"c", "CPU walking at 60 Hz, game + X server", [](Desktop& d) { d.StartWalking(); }, 1, 1.3},
      {"d", "CPU jumping at 60 Hz (C held), game + X server", [](Desktop& d) { d.StartHolding(XK_c); }, 1, 1.7},
      {"e", "CPU throwing at 60 Hz (X held), game + X server", [](Desktop& d) { d.StartHolding(XK_x); }, 1, 1.7},
  };
  constexpr int kFloors = std::size(floors), kStates = std::size(states);
  // The machine's load drifts, so every one is measured once per round, the
  // rounds one after the other, and each figure is the median of its rounds.
  std::vector<double> floor_shares[kFloors], state_shares[kStates];
  for (int round = 0; round < b.opt.cpu_rounds; ++round) {
    std::fprintf(stderr, "      round %d of %d\n", round + 1, b.opt.cpu_rounds);
    for (int f = 0; f < kFloors; ++f) {
      floor_shares[f].push_back(ShareWithServer(b.SampledChild(b.clock, floors[f].args), nullptr));
    }
    for (int i = 0; i < kStates; ++i) {
      state_shares[i].push_back(ShareWithServer(b.SampledChild(b.opt.game), states[i].action));
    }
  }
  const auto figure = RoundsFigure;
  double floor_median[kFloors];
  for (int f = 0; f < kFloors; ++f) {
    floor_median[f] = Median(floor_shares[f]);
    b.AddRow(floors[f].tag, floors[f].title, figure(floor_shares[f]));
  }
  const std::string first_floor = b.RowName(floors[0].tag);
  for (int i = 0; i < kStates; ++i) {
    const CpuState& state = states[i];
    const double share = Median(state_shares[i]);
    if (state.floor < 0) {
      b.AddRow(state.tag, state.title, figure(state_shares[i]), "-", "-", "<= " + Percent(state.aim),
               AtMost(share, state.aim));
      continue;
    }
    const double reference = floor_median[state.floor];
    const std::string floor_name = b.RowName(floors[state.floor].tag);
    // Against the first floor as well, where that is not the floor itself.
    const bool also_first = state.floor != 0;
    b.AddRow(state.tag, state.title, figure(state_shares[i]),
             floor_name + ": " + Percent(reference) +
                 (also_first ? "; " + first_floor + ": " + Percent(floor_median[0]) : ""),
             Ratio(share, reference) +
                 (also_first ? " (" + first_floor + ": " + Ratio(share, floor_median[0]) + ")" : ""),
             "<= " + Fmt("%.1fx", state.aim) + " " + floor_name, AtMost(share / reference, state.aim));
  }
}

// --- 8. CPU on a Wayland compositor: the game and weston together, against floors -----

void MeasureCpuOnWayland(Bench& b) {
  const std::string client = b.opt.bench_dir + "/reference_wayland_client";
  if (access(client.c_str(), X_OK) != 0) {
    b.AddRow("", "CPU on Wayland", "n/a (reference_wayland_client is missing)");
    return;
  }
  NestedWeston weston;
  if (!weston.ok()) {
    b.AddRow("", "CPU on Wayland", "n/a (weston did not start)");
    return;
  }
  // Keys typed into weston's window reach the Wayland client it has focused.
  Desktop focus;
  bool keys_reach = false;
  for (int i = 0; i < 200 && !(keys_reach = focus.FocusWindowTitled(NestedWeston::kWindowTitle)); ++i) {
    SleepNs(10'000'000);
  }
  auto share = [&](const std::string& program, std::vector<std::string> args,
                   const std::function<void(Desktop&)>& action) {
    ChildRun run = b.SampledChild(program, std::move(args));
    run.server = weston.pid();
    run.env = weston.ClientEnvironment();
    return ShareWithServer(run, action);
  };
  const std::string long_text = b.SecondsText(30);
  const CpuFloor floors[] = {
      {"w1", "Floor: bare wl_shm client committing at each frame callback + weston", {"--seconds", long_text}},
      {"w2", "Floor: bare wl_shm client damaging a 328x320 region each frame + weston",
       {"--region", "328x320", "--seconds", long_text}},
  };
  const CpuState states[] = {
      {"a", "CPU idle on Wayland (weston), game + weston", nullptr, 0, 1.0},
      {"b", "CPU walking on Wayland (weston), game + weston",
       [](Desktop& d) {
         d.FocusWindowTitled(NestedWeston::kWindowTitle);
         d.StartWalking();
       },
       1, 1.5},
  };
  constexpr int kFloors = std::size(floors), kStates = std::size(states);
  std::vector<double> floor_shares[kFloors], state_shares[kStates];
  for (int round = 0; round < b.opt.cpu_rounds; ++round) {
    std::fprintf(stderr, "      round %d of %d\n", round + 1, b.opt.cpu_rounds);
    for (int f = 0; f < kFloors; ++f) floor_shares[f].push_back(share(client, floors[f].args, nullptr));
    for (int i = 0; i < kStates; ++i) state_shares[i].push_back(share(b.opt.game, {}, states[i].action));
  }
  double floor_median[kFloors];
  for (int f = 0; f < kFloors; ++f) {
    floor_median[f] = Median(floor_shares[f]);
    b.AddRow(floors[f].tag, floors[f].title, RoundsFigure(floor_shares[f]));
  }
  // Which way the game's frames went, from its log.
  const std::string log = ReadFile(b.work + "/AppLog.txt");
  const bool own_buffers = log.find("from the kit's own Wayland buffers") != std::string::npos;
  for (int i = 0; i < kStates; ++i) {
    const CpuState& state = states[i];
    if (state.action && !keys_reach) {
      b.AddRow(state.tag, state.title, "n/a (weston's window was not found to type into)");
      continue;
    }
    const double figure = Median(state_shares[i]), reference = floor_median[state.floor];
    const std::string floor_name = b.RowName(floors[state.floor].tag);
    b.AddRow(state.tag, std::string(state.title) + (own_buffers ? "" : " (NOT through the kit's buffers)"),
             RoundsFigure(state_shares[i]), floor_name + ": " + Percent(reference), Ratio(figure, reference),
             "<= " + Fmt("%.1fx", state.aim) + " " + floor_name, AtMost(figure / reference, state.aim));
  }
}

// --- the steps -------------------------------------------------------------------------

struct Step {
  std::string (*label)(const Bench&);  // what the progress line says it does
  void (*measure)(Bench&);
};

// In the table's order; a step's rows are numbered by its place here.
const Step kSteps[] = {
    {[](const Bench& b) { return "unthrottled frames (" + std::to_string(b.UnthrottledRuns()) + " runs each)"; },
     MeasureUnthrottledFrame},
    {[](const Bench& b) { return b.SecondsText() + " s each at the display rate"; }, MeasureDisplayRateCpu},
    {[](const Bench& b) { return "start-up (" + std::to_string(b.opt.repeats) + " runs each)"; }, MeasureStartUp},
    {[](const Bench&) { return std::string("peak resident memory of step 2's runs"); }, ReportPeakMemory},
    {[](const Bench&) { return std::string("other benchmarks"); }, MeasureOtherBenchmarks},
    {[](const Bench& b) { return "frame intervals, " + b.SecondsText() + " s each"; }, MeasureFrameIntervals},
    {[](const Bench& b) {
       return "CPU with the X server's: floors, then the game paused, idle, walking, jumping, throwing, " +
              b.SecondsText() + " s each";
     },
     MeasureCpuWithServer},
    {[](const Bench& b) {
       return "CPU on Wayland (weston): floors, then the game idle and walking, " + b.SecondsText() + " s each";
     },
     MeasureCpuOnWayland},
};

std::string Usage() {
  return "usage: perf_runner --bench-dir DIR --game PATH --assets DIR [--xserver-pid PID] [--seconds S]\n"
         "                   [--repeats R] [--frames N] [--cpu-rounds K] [--only N,M,...] [--quick]\n";
}

// The options of the command line; exits with 2 on a wrong one.
Options ParseOptions(int argc, char** argv) {
  Options opt;
  auto usage = [] {
    std::fputs(Usage().c_str(), stderr);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (arg == "--bench-dir") opt.bench_dir = next();
    else if (arg == "--game") opt.game = next();
    else if (arg == "--assets") opt.assets = next();
    else if (arg == "--xserver-pid") opt.xserver = static_cast<pid_t>(std::stol(next()));
    else if (arg == "--seconds") opt.seconds = std::stod(next());
    else if (arg == "--repeats") opt.repeats = std::stoi(next());
    else if (arg == "--frames") opt.frames = std::stol(next());
    else if (arg == "--cpu-rounds") opt.cpu_rounds = std::max(1, std::stoi(next()));
    else if (arg == "--only") {
      std::istringstream list(next());
      for (std::string item; std::getline(list, item, ',');) opt.only.push_back(std::stoi(item));
    }
    else if (arg == "--quick") {
      opt.seconds = 3;
      opt.repeats = 3;
      opt.cpu_rounds = 1;
      opt.frames = 200;
      opt.bench_min_time = 0.05;
    } else {
      usage();
    }
  }
  if (opt.bench_dir.empty() || opt.game.empty() || opt.assets.empty()) usage();
  // The children start in the scratch folder: every path must be absolute.
  opt.bench_dir = fs::absolute(opt.bench_dir).string();
  opt.game = fs::absolute(opt.game).string();
  opt.assets = fs::absolute(opt.assets).string();
  return opt;
}

// The scratch folder with the pictures, or "" (said on standard error).
std::string MakeScratchFolder(const std::string& assets) {
  char scratch_template[] = "/tmp/actiondemo-perf-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) return "";
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    std::error_code ec;
    fs::copy_file(fs::path(assets) / name, fs::path(scratch_template) / name, ec);
    if (ec) {
      std::fprintf(stderr, "perf_runner: %s/%s cannot be copied: %s\n", assets.c_str(), name, ec.message().c_str());
      fs::remove_all(scratch_template, ec);
      return "";
    }
  }
  return scratch_template;
}

void PrintTable(const Bench& b) {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("Machine: %s, %ld cores; display %s; reference renderer: %s\n", CpuModel().c_str(), cores,
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?", b.renderer.c_str());
  std::printf("Unthrottled: %ld frames after %s warm-up, median of %d runs; display rate: %.0f s each; "
              "start-up: median of %d runs\n\n",
              b.opt.frames, b.WarmFrames().c_str(), b.UnthrottledRuns(), b.opt.seconds, b.opt.repeats);
  std::printf("| Row | Ours | Reference (same run) | Ratio | Aim | Met |\n|---|---|---|---|---|---|\n");
  for (const auto& row : b.rows) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", row.what.c_str(), row.ours.c_str(), row.reference.c_str(),
                row.ratio.c_str(), row.aim.c_str(), row.met.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Bench b;
  b.opt = ParseOptions(argc, argv);
  b.probe = b.opt.bench_dir + "/game_probe";
  b.reference = b.opt.bench_dir + "/reference_sdl_demo";
  b.clock = b.opt.bench_dir + "/reference_present_clock";
  for (const auto& p : {b.probe, b.reference, b.opt.game}) {
    if (access(p.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "perf_runner: %s is missing\n", p.c_str());
      return 1;
    }
  }
  // The scratch folder: the pictures, the game's log, the children's stderr.
  b.work = MakeScratchFolder(b.opt.assets);
  if (b.work.empty()) return 1;

  const int count = static_cast<int>(std::size(kSteps));
  for (int i = 0; i < count; ++i) {
    b.step = i + 1;
    if (!b.opt.only.empty() && std::find(b.opt.only.begin(), b.opt.only.end(), b.step) == b.opt.only.end()) continue;
    std::fprintf(stderr, "[%d/%d] %s\n", b.step, count, kSteps[i].label(b).c_str());
    kSteps[i].measure(b);
  }
  std::fprintf(stderr, "done\n");
  PrintTable(b);
  std::error_code ec;
  fs::remove_all(b.work, ec);
  return 0;
}
