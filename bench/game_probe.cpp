// The game itself (GameMain from game_loop) with a stopwatch on its frames,
// started as a child process by tools/perf_runner. It watches PresentFrame
// through the kit's frame observer and ends the game the way a desktop
// would, with SIGTERM, on which the game leaves its loop and returns 0.
//
// Modes:
//   --first-frame        prints "first_frame_ns T", then ends. Pacing stays
//                        on, as in the real game; T is CLOCK_MONOTONIC at the
//                        second PresentFrame, the first moment the observer
//                        sees after the first frame reached the window (it
//                        adds one frame's drawing, a fraction of a
//                        millisecond, to the start-up time);
//   --unthrottled W N    pacing off; after W warm-up frames, measures N
//                        frames and prints "frames N cpu_ns C wall_ns W";
//   --intervals W S      pacing on, as in the real game; after W warm-up
//                        frames, the times between PresentFrame calls for S
//                        seconds: "interval_list d1,d2,..." (us), then
//                        "server_missed K" (vertical blanks the X server
//                        saw pass between frames; -1 without X Present);
//   --play               only the game, nothing measured (perf_runner's CPU
//                        rows);
//   --no-x-present       the kit's setting: no X Present, frames through
//                        SDL's window surface on the kit's clock;
//   --throw              holds the X key (the throw button) through the X
//                        server's test extension from the first frame on, so
//                        the square flies as in the reference's --throw.
// Pictures are read from the working directory, as the game does.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/action_demo.h"
#include "tests/support/kit_test_hooks.h"

namespace {

std::int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Presses and later releases one key on the X server, as a user would.
class HeldKey {
 public:
  ~HeldKey() { Release(); }
  void Press(KeySym sym) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    code_ = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code_, True, CurrentTime);
    XFlush(display_);
  }
  void Release() {
    if (display_ == nullptr) return;
    XTestFakeKeyEvent(display_, code_, False, CurrentTime);
    XFlush(display_);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  Display* display_ = nullptr;
  KeyCode code_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool first_frame = false;
  bool hold_throw = false;
  bool play = false;  // only the game, as it runs, with nothing measured
  long warmup = 0, frames = 0;
  double interval_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--first-frame") {
      first_frame = true;
    } else if (arg == "--unthrottled" && i + 2 < argc) {
      warmup = std::strtol(argv[++i], nullptr, 10);
      frames = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--intervals" && i + 2 < argc) {
      warmup = std::strtol(argv[++i], nullptr, 10);
      interval_seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--throw") {
      hold_throw = true;
    } else if (arg == "--no-x-present") {
      kit::UseXPresent(false);
    } else if (arg == "--play") {
      play = true;
    } else {
      std::fprintf(stderr, "usage: %s [--first-frame | --unthrottled W N | --intervals W S | --play] [--throw] [--no-x-present]\n",
                   argv[0]);
      return 2;
    }
  }
  if (play) return GameMain();
  if (!first_frame && frames <= 0 && interval_seconds <= 0) {
    std::fprintf(stderr, "game_probe: nothing to measure\n");
    return 2;
  }

  HeldKey key;
  long presented = 0;
  std::int64_t cpu0 = 0, wall0 = 0;
  bool done = false;
  std::vector<std::int64_t> times;
  std::uint64_t missed0 = 0;
  if (!first_frame && interval_seconds <= 0) kit::SetPresentPacing(false);
  kit::SetFrameObserver([&](const kit::Surface&) {
    if (done) return;
    ++presented;
    if (interval_seconds > 0) {
      if (presented <= warmup) return;
      const std::int64_t now = ClockNs(CLOCK_MONOTONIC);
      if (times.empty()) missed0 = kit::XPresentStatistics().missed_vblanks;
      times.push_back(now);
      if (now - times.front() < static_cast<std::int64_t>(interval_seconds * 1e9)) return;
      std::printf("interval_list ");
      for (std::size_t i = 1; i < times.size(); ++i) {
        std::printf("%s%lld", i > 1 ? "," : "", static_cast<long long>((times[i] - times[i - 1]) / 1000));
      }
      const kit::XPresentReport report = kit::XPresentStatistics();
      std::printf("\nserver_missed %lld\n", report.active ? static_cast<long long>(report.missed_vblanks - missed0) : -1LL);
      done = true;
    } else if (first_frame) {
      if (presented < 2) return;
      std::printf("first_frame_ns %lld\n", static_cast<long long>(ClockNs(CLOCK_MONOTONIC)));
      done = true;
    } else {
      if (presented == 1 && hold_throw) key.Press(XK_x);
      if (presented == warmup + 1) {
        cpu0 = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        wall0 = ClockNs(CLOCK_MONOTONIC);
      } else if (presented == warmup + 1 + frames) {
        const std::int64_t cpu1 = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        const std::int64_t wall1 = ClockNs(CLOCK_MONOTONIC);
        std::printf("frames %ld cpu_ns %lld wall_ns %lld\n", frames, static_cast<long long>(cpu1 - cpu0),
                    static_cast<long long>(wall1 - wall0));
        key.Release();
        done = true;
      }
    }
    if (done) {
      std::fflush(stdout);
      std::raise(SIGTERM);
    }
  });
  return GameMain();
}
