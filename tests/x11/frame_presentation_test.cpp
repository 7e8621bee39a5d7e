// Waiting and presenting on a real X server: the inactive-window wait
// sleeps instead of polling; frames are shown at the server's vertical
// blanks through X Present, one per vertical blank, and only what changed
// is sent, yet the window always shows the whole back buffer; without
// Present (or shared memory) the kit's own pacing shows them.
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/frame_steps.h"
#include "tests/support/kit_on_xvfb.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"
#include <actionkit.h>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class KitPresenting : public KitOnXvfb {
 protected:
  void SetUp() override {
    UseServer();
    StartKit();
  }

  // Frames from here on are sent only when they change: the first of a
  // run of frames that all fill the screen with one colour is shown.
  void ShowFirstOfUnchangingFrames() {
    kit::SetWholeFrameInterval(0);
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
    ASSERT_EQ(DrawUnchangingFrame(), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  static int DrawUnchangingFrame() { return DrawRect(0, 0, 640, 480, MakeColor(10, 20, 30), 1); }

  // Stops the X server for a second and a half, running `meanwhile` (a
  // frame) over and over until it runs again.
  void StallServer(const std::function<void()>& meanwhile) {
    const pid_t server = server_->pid();
    ASSERT_GT(server, 0);
    std::atomic<bool> resumed = false;
    std::thread staller([&] {
      kill(server, SIGSTOP);
      std::this_thread::sleep_for(1500ms);
      kill(server, SIGCONT);
      resumed = true;
    });
    while (!resumed) meanwhile();
    staller.join();
  }

  // Moves the focus away from the game's window and waits until SDL sees it.
  void TakeFocusAway() {
    PumpUntil([&] { return KitHasFocus(); });
    x_->Focus(x_->MakeOtherWindow());
    PumpUntil([&] { return !KitHasFocus(); });
  }
};

using kit::BackBufferPixels;

void Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
  const kit::Surface* back = kit::BackBuffer();
  for (int y = y0; y < y1; ++y) {
    auto* row = back->Row<std::uint32_t>(y);
    for (int x = x0; x < x1; ++x) row[x] = colour;
  }
}

// The last `frames` completions: at vertical blanks, each at the one after
// the last frame's for nearly all, never at the same or an earlier one.
void ExpectOnePerVerticalBlank(const kit::XPresentReport& report, int frames, bool sent) {
  ASSERT_GE(report.recent.size(), static_cast<std::size_t>(frames));
  int steps_of_one = 0;
  for (std::size_t i = report.recent.size() - frames + 1; i < report.recent.size(); ++i) {
    const kit::XPresentCompletion& c = report.recent[i];
    const kit::XPresentCompletion& before = report.recent[i - 1];
    EXPECT_TRUE(c.at_vblank);
    EXPECT_EQ(c.sent_pixels, sent);
    EXPECT_GT(c.msc, before.msc) << "two frames at one vertical blank";
    if (c.msc == before.msc + 1) ++steps_of_one;
  }
  EXPECT_GE(steps_of_one, (frames - 1) * 9 / 10) << "vertical blanks skipped between frames";
}

long VoluntarySwitchesOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A second in the background: a waiting thread wakes for what the window
// system sends and a few checks, not every millisecond.
TEST_F(KitPresenting, InactiveWaitSleepsInsteadOfPolling) {
  TakeFocusAway();
  std::atomic<bool> given_back = false;
  std::thread giver([&] {
    std::this_thread::sleep_for(1s);
    XConnection other(server_->display());
    given_back = true;
    other.Focus(window_);
  });
  const long before = VoluntarySwitchesOfThisThread();
  EXPECT_EQ(ProcessMessage(), 0);
  const long wake_ups = VoluntarySwitchesOfThisThread() - before;
  EXPECT_TRUE(given_back) << "ProcessMessage returned while another window had the focus";
  giver.join();
  EXPECT_LT(wake_ups, 100) << "the wait woke " << wake_ups << " times in a second";
  RecordProperty("wake_ups", static_cast<int>(wake_ups));
}

// The upkeep thread cannot take the lock while the inactive wait holds it;
// once the window is active again it goes on at its own rhythm instead of
// making up every pass it missed at once.
TEST_F(KitPresenting, UpkeepMakesUpNoPassesAfterALongInactiveWait) {
  TakeFocusAway();
  std::thread giver([&] {
    std::this_thread::sleep_for(2s);
    XConnection other(server_->display());
    other.Focus(window_);
  });
  // No pass can run from here until the wait ends: it holds the lock.
  const std::uint64_t before = kit::UpkeepPasses();
  EXPECT_EQ(ProcessMessage(), 0);
  giver.join();
  std::this_thread::sleep_for(500ms);
  const std::uint64_t passes = kit::UpkeepPasses() - before;
  // About 30 in half a second at 17 ms; making up the missed ones is over 100.
  EXPECT_LE(passes, 45u);
  EXPECT_GE(passes, 1u) << "the upkeep thread stopped";
  RecordProperty("passes", static_cast<int>(passes));
}

// The upkeep thread's passes are made while frames sleep for the vertical
// blank (the lock is lent to them), so a frame's calls never queue behind
// a pass: the frame loop sleeps about once a frame, where queueing behind
// each pass would make it about twice.
TEST_F(KitPresenting, UpkeepPassesRunWhileFramesWaitWithoutMakingThemQueue) {
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfUnchangingFrames());
  constexpr int kFrames = 90;
  const std::uint64_t passes_before = kit::UpkeepPasses();
  const long switches_before = VoluntarySwitchesOfThisThread();
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(DrawUnchangingFrame(), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  const long sleeps = VoluntarySwitchesOfThisThread() - switches_before;
  const std::uint64_t passes = kit::UpkeepPasses() - passes_before;
  // A pass every 17 ms: about as many as frames.
  EXPECT_GE(passes, static_cast<std::uint64_t>(kFrames / 2)) << "the upkeep passes were held up";
  EXPECT_LE(sleeps, kFrames * 5 / 4) << sleeps << " sleeps in " << kFrames << " frames, " << passes << " passes";
  RecordProperty("sleeps", static_cast<int>(sleeps));
  RecordProperty("passes", static_cast<int>(passes));
}

// The upkeep thread's period, idle (the program between calls) and while
// frames are presented (each pass then made in a frame's wait): a mean over
// two seconds of passes. The passes are on a fixed grid, so a late wake-up
// on a loaded machine moves one pass, not the mean; the bounds (15.5 to
// 19.5 ms) let through many passes restarted late, not a period of 12 or
// 33 ms.
TEST_F(KitPresenting, UpkeepPassesComeEvery17Milliseconds) {
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfUnchangingFrames());
  for (const bool presenting : {false, true}) {
    SCOPED_TRACE(presenting ? "presenting" : "idle");
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = kit::UpkeepPasses();
    while (std::chrono::steady_clock::now() - start < 2s) {
      if (presenting) {
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(DrawUnchangingFrame(), 0);
        ASSERT_EQ(PresentFrame(), 0);
      } else {
        std::this_thread::sleep_for(50ms);
      }
    }
    const std::uint64_t passes = kit::UpkeepPasses() - before;
    ASSERT_GT(passes, 0u) << "the upkeep thread made no pass";
    const double mean_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / passes;
    std::printf("[ upkeep   ] %s: %llu passes, one every %.2f ms\n", presenting ? "presenting" : "idle",
                static_cast<unsigned long long>(passes), mean_ms);
    EXPECT_GE(mean_ms, 15.5) << passes << " passes";
    EXPECT_LE(mean_ms, 19.5) << passes << " passes";
    RecordProperty(presenting ? "presenting_period_us" : "idle_period_us", static_cast<int>(mean_ms * 1000));
  }
}

TEST_F(KitPresenting, FramesAreShownOnePerVerticalBlank) {
  ASSERT_TRUE(kit::XPresentStatistics().active) << "the kit did not take up X Present on Xvfb";
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto g = x_->GetGeometry(window_);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(i * 8, 0, 255 - i * 8), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
    // Shown by the time PresentFrame returns.
    ASSERT_EQ(x_->PixelAt(g.x + 320, g.y + 240), static_cast<std::uint32_t>(MakeColor(i * 8, 0, 255 - i * 8)) & 0xFFFFFFu)
        << "frame " << i;
  }
  // Frames as a game makes them, a little moved each: one completion per
  // frame, each at the vertical blank after the last frame's.
  const auto before = kit::XPresentStatistics();
  constexpr int kFrames = 60;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawRect(i * 8, 100, i * 8 + 50, 150, MakeColor(255, 0, 0), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  const auto after = kit::XPresentStatistics();
  ASSERT_EQ(after.frames - before.frames, static_cast<std::uint64_t>(kFrames));
  ExpectOnePerVerticalBlank(after, kFrames, /*sent=*/true);
  // Present's connection is read when the poll says its report has come,
  // not looked at in vain before each request and before each wait (at
  // most once a frame: when the pixmap's idle notice came before the
  // completion, the next read may find nothing yet).
  EXPECT_LE(after.empty_reads - before.empty_reads, static_cast<std::uint64_t>(kFrames));
}

TEST_F(KitPresenting, OnlyChangesAreSentAndTheWindowShowsEveryPixel) {
  ASSERT_TRUE(kit::XPresentStatistics().active);
  kit::SetWholeFrameInterval(0);  // no whole frame now and then
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto g = x_->GetGeometry(window_);
  for (const FrameStep& step : kFrameSteps) {
    ASSERT_NO_FATAL_FAILURE(DrawStep(step));
    const auto before = kit::XPresentStatistics();
    ASSERT_EQ(PresentFrame(), 0) << step.what;
    const auto after = kit::XPresentStatistics();
    EXPECT_EQ(after.pixels_sent - before.pixels_sent, step.pixels_sent) << step.what;
    EXPECT_EQ(after.requests - before.requests, step.pixels_sent == 0 ? 0u : 1u) << step.what;
    EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << step.what;
  }
}

// Every frame sent whole again (the refresh for another client's drawing,
// here at each frame): the pixmaps get only the frames' changes copied in,
// and the window still shows every pixel of each frame.
TEST_F(KitPresenting, FramesSentWholeAgainShowEveryPixel) {
  ASSERT_TRUE(kit::XPresentStatistics().active);
  kit::SetWholeFrameInterval(1);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto g = x_->GetGeometry(window_);
  for (int round = 0; round < 2; ++round) {
    for (const FrameStep& step : kFrameSteps) {
      ASSERT_NO_FATAL_FAILURE(DrawStep(step));
      const auto before = kit::XPresentStatistics();
      ASSERT_EQ(PresentFrame(), 0) << step.what;
      EXPECT_EQ(kit::XPresentStatistics().pixels_sent - before.pixels_sent, 640u * 480u) << step.what;
      EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << step.what;
    }
  }
}

// Frames that change nothing ask nothing of the server, yet come one per
// vertical blank, as the server's clock has it: the next frame that
// changes is shown at the vertical blank after the last of them.
TEST_F(KitPresenting, UnchangedFramesAskNothingAndKeepTheVerticalBlankRhythm) {
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfUnchangingFrames());
  constexpr int kUnchanged = 40;
  const auto before = kit::XPresentStatistics();
  for (int i = 0; i < kUnchanged; ++i) {
    ASSERT_EQ(DrawUnchangingFrame(), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  const auto unchanged = kit::XPresentStatistics();
  EXPECT_EQ(unchanged.requests, before.requests);
  EXPECT_EQ(unchanged.frames_unchanged - before.frames_unchanged, static_cast<std::uint64_t>(kUnchanged));
  ExpectOnePerVerticalBlank(unchanged, kUnchanged, /*sent=*/false);
  for (int i = 0; i < kUnchanged; ++i) EXPECT_TRUE(unchanged.recent[unchanged.recent.size() - 1 - i].predicted);
  ASSERT_EQ(DrawRect(0, 0, 10, 10, MakeColor(200, 0, 0), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  const auto changed = kit::XPresentStatistics();
  ASSERT_EQ(changed.requests, unchanged.requests + 1);
  // The server's own report of the frame that changed: the vertical blank
  // after the last predicted one (or, on a loaded machine, a little later).
  const kit::XPresentCompletion& real = changed.recent.back();
  EXPECT_FALSE(real.predicted);
  EXPECT_GT(real.msc, unchanged.recent.back().msc);
  EXPECT_LE(real.msc, unchanged.recent.back().msc + 3);
}

// Another client draws into the game's window. With only changes sent,
// its drawing would stay where the game's frames do not change; the whole
// frame sent again now and then (here every second) removes it.
TEST_F(KitPresenting, WhatAnotherClientDrewIntoTheWindowGoes) {
  kit::SetWholeFrameInterval(1'000'000'000);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(0, 90, 0), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  const auto g = x_->GetGeometry(window_);
  Display* d = x_->get();
  GC gc = XCreateGC(d, window_, 0, nullptr);
  XSetForeground(d, gc, 0xFF00FF);
  XFillRectangle(d, window_, gc, 100, 100, 50, 50);
  XFreeGC(d, gc);
  x_->Sync();
  ASSERT_EQ(x_->PixelAt(g.x + 120, g.y + 120), 0xFF00FFu) << "the other client's drawing did not land";
  bool gone = false;
  const auto start = std::chrono::steady_clock::now();
  while (!gone && std::chrono::steady_clock::now() - start < 5s) {
    ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(0, 90, 0), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
    gone = x_->PixelAt(g.x + 120, g.y + 120) == 0x005A00u;
  }
  EXPECT_TRUE(gone) << "another client's drawing stayed in the window";
  EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels());
}

// The X server stopped for a second and a half: the frames meanwhile are
// late and shown the kit's own way, and afterwards they go through Present
// again, one per vertical blank, and the window shows every pixel of them
// (what was sent during the stall and what Present sends after it must
// add up to the frame, with no whole frame sent now and then to hide a gap).
TEST_F(KitPresenting, PresentIsKeptAfterTheServerStalls) {
  ASSERT_TRUE(kit::XPresentStatistics().active);
  kit::SetWholeFrameInterval(0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  int frame = 0;
  int row = 100;  // moved after the stall, so later frames never draw over what the stalled ones drew
  auto draw_and_present = [&] {
    ++frame;
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawRect(frame % 64 * 8, row, frame % 64 * 8 + 50, row + 50, MakeColor(255, 0, 0), 1), 0);
    EXPECT_EQ(PresentFrame(), 0);
  };
  for (int i = 0; i < 10; ++i) draw_and_present();
  ASSERT_NO_FATAL_FAILURE(StallServer(draw_and_present));
  row = 300;
  // The late frames' reports come in; then Present takes the frames again.
  for (int i = 0; i < 30; ++i) draw_and_present();
  const auto before = kit::XPresentStatistics();
  ASSERT_TRUE(before.active) << "X Present was given up after the stall";
  EXPECT_GT(before.frames_late, 0u) << "no frame was late: the server did not stall?";
  constexpr int kFrames = 30;
  for (int i = 0; i < kFrames; ++i) draw_and_present();
  const auto after = kit::XPresentStatistics();
  EXPECT_EQ(after.frames - before.frames, static_cast<std::uint64_t>(kFrames));
  EXPECT_EQ(after.frames_late, before.frames_late);
  ExpectOnePerVerticalBlank(after, kFrames, /*sent=*/true);
  const auto g = x_->GetGeometry(window_);
  EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << "the window differs from the last frame";
}

// The back buffer is drawn in the pixmap the server let go and presented
// from there: frames copy nothing into the pixmaps, and every frame the
// window shows is the back buffer, pixel for pixel. After a disruption
// (the server stopped a while, or Present's own connection gone) frames
// are shown whole and exact again; once Present answers they copy nothing
// again.
struct Disruption {
  const char* what;
  bool stop_server;
  bool kill_connection;
};
class KitDrawingInThePixmap : public KitPresenting, public ::testing::WithParamInterface<Disruption> {};

TEST_P(KitDrawingInThePixmap, CopiesNothingAndShowsEveryFrameExactly) {
  const Disruption& disruption = GetParam();
  ASSERT_TRUE(kit::XPresentStatistics().active);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto g = x_->GetGeometry(window_);
  int frame = 0;
  // A walk: a block 8 pixels further each frame over a background.
  auto walk = [&](int frames, bool check_window) {
    for (int i = 0; i < frames; ++i, ++frame) {
      ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(40, 80, 120), 1), 0);
      ASSERT_EQ(DrawRect(frame % 60 * 8, 200, frame % 60 * 8 + 100, 300, MakeColor(250, 200, 0), 1), 0);
      ASSERT_EQ(PresentFrame(), 0);
      if (check_window) {
        ASSERT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << "frame " << frame;
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(walk(3, true));
  const auto before = kit::XPresentStatistics();
  ASSERT_NO_FATAL_FAILURE(walk(20, true));
  const auto walked = kit::XPresentStatistics();
  EXPECT_EQ(walked.pixels_copied, before.pixels_copied) << "frames were copied into the pixmaps";
  EXPECT_GT(walked.pixels_sent, before.pixels_sent);
  if (disruption.stop_server) {
    ASSERT_NO_FATAL_FAILURE(StallServer([&] { walk(1, false); }));
    ASSERT_GT(kit::XPresentStatistics().frames_late, walked.frames_late) << "no frame was late: the server did not stall?";
  }
  if (disruption.kill_connection) {
    XKillClient(x_->get(), walked.resource);
    x_->Sync();
  }
  // The late frames' reports come in, or the kit finds the connection gone.
  // (Right after a stall the window may lag: the present the server held
  // lands after frames shown meanwhile through SDL's surface, which showed
  // only their changes; the next frame through Present is sent whole.)
  ASSERT_NO_FATAL_FAILURE(walk(20, false));
  const auto recovered = kit::XPresentStatistics();
  ASSERT_NO_FATAL_FAILURE(walk(20, true));
  const auto after = kit::XPresentStatistics();
  if (disruption.kill_connection) {
    EXPECT_FALSE(after.active);
    EXPECT_TRUE(LogContains(work_.path() / "AppLog.txt", "X Present stopped"));
  } else {
    ASSERT_TRUE(after.active);
    EXPECT_EQ(after.frames - recovered.frames, 20u);
    EXPECT_EQ(after.frames_late, recovered.frames_late);
    EXPECT_EQ(after.pixels_copied, recovered.pixels_copied) << "frames were copied into the pixmaps";
  }
}

INSTANTIATE_TEST_SUITE_P(Disruptions, KitDrawingInThePixmap,
                         ::testing::Values(Disruption{"none", false, false},
                                           Disruption{"server_stopped", true, false},
                                           Disruption{"connection_killed", false, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Another window laid over the game's and taken away leaves the game's to
// be repainted (Xvfb keeps no copy), and the kit repaints it from the back
// buffer as it stands, in the middle of a frame's drawing. The next frame
// equals the last one presented, yet must replace what the repaint showed.
TEST_F(KitPresenting, RepaintInTheMiddleOfAFrameIsReplacedByTheNextFrame) {
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  Fill(0, 0, 640, 480, 0xFF336699u);
  ASSERT_EQ(PresentFrame(), 0);
  const auto g = x_->GetGeometry(window_);
  Display* d = x_->get();
  const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), g.x, g.y, 640, 480, 0, 0, 0xFFFFFF);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(d, cover, CWOverrideRedirect, &attributes);
  XMapRaised(d, cover);
  x_->Sync();
  ASSERT_TRUE(WaitUntil([&] { return x_->PixelAt(g.x + 320, g.y + 240) == 0xFFFFFFu; }, 5s));
  XDestroyWindow(d, cover);
  x_->Sync();
  Fill(100, 100, 200, 200, 0xFFFF0000u);  // half-way through the next frame
  ASSERT_TRUE(WaitUntil(
      [&] {
        EXPECT_EQ(ProcessMessage(), 0);
        return x_->PixelAt(g.x + 150, g.y + 150) == 0xFF0000u;
      },
      5s))
      << "the window was not repainted from the back buffer";
  Fill(100, 100, 200, 200, 0xFF336699u);  // the frame ends as the last one did
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels());
}

// Without Present (switched off, or without the shared memory it needs) the
// kit paces frames itself and shows them all the same.
struct FallbackCase {
  const char* what;
  std::vector<std::string> server_args;
  bool switch_off;
};

class KitWithoutPresent : public KitOnXvfb, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(KitWithoutPresent, PacesItselfAndShowsFrames) {
  if (GetParam().switch_off) kit::UseXPresent(false);
  UseServer(1024, 768, 24, GetParam().server_args);
  StartKit();
  EXPECT_FALSE(kit::XPresentStatistics().active);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto g = x_->GetGeometry(window_);
  const auto start = std::chrono::steady_clock::now();
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    Fill(0, 0, 640, 480, 0xFF000000u | static_cast<std::uint32_t>(i * 20) << 8);
    Fill(i, i, i + 1, i + 1, 0xFFFFFFFFu);
    ASSERT_EQ(PresentFrame(), 0);
    ASSERT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << "frame " << i;
  }
  // Paced: the first frame at once, then one per refresh period.
  EXPECT_GE(std::chrono::steady_clock::now() - start, (kFrames - 1) * std::chrono::nanoseconds(kit::FramePeriodNs()));
}

INSTANTIATE_TEST_SUITE_P(, KitWithoutPresent,
                         ::testing::Values(FallbackCase{"SwitchedOff", {}, true},
                                           FallbackCase{"NoSharedMemory", {"-extension", "MIT-SHM"}, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Frames through SDL's window surface (X Present switched off), as on
// every platform without a presenter of its own.
class KitOnWindowSurface : public KitOnXvfb {
 protected:
  void SetUp() override {
    kit::UseXPresent(false);
    UseServer();
    StartKit();
    ASSERT_FALSE(kit::XPresentStatistics().active);
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  }

  void Paint(int x, int y, int width, int height, unsigned long rgb) {
    Display* d = x_->get();
    GC gc = XCreateGC(d, window_, 0, nullptr);
    XSetForeground(d, gc, rgb);
    XFillRectangle(d, window_, gc, x, y, width, height);
    XFreeGC(d, gc);
    x_->Sync();
  }
};

TEST_F(KitOnWindowSurface, OnlyChangesAreShownAndTheWindowShowsEveryPixel) {
  kit::SetWholeFrameInterval(0);
  const auto g = x_->GetGeometry(window_);
  for (const FrameStep& step : kFrameSteps) {
    ASSERT_NO_FATAL_FAILURE(DrawStep(step));
    ASSERT_EQ(PresentFrame(), 0) << step.what;
    EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << step.what;
  }
}

// Another client's drawing in the window shows what the kit updates: an
// unchanged frame nothing, a changed one only its changed areas, and the
// whole frame, sent again now and then, all of it.
TEST_F(KitOnWindowSurface, UnchangedFramesShowNothingAndChangedOnesTheirChanges) {
  kit::SetWholeFrameInterval(0);
  const auto g = x_->GetGeometry(window_);
  const auto green = MakeColor(0, 90, 0);
  ASSERT_EQ(DrawRect(0, 0, 640, 480, green, 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  Paint(100, 100, 50, 50, 0xFF00FF);
  Paint(400, 300, 50, 50, 0xFF00FF);
  ASSERT_EQ(x_->PixelAt(g.x + 120, g.y + 120), 0xFF00FFu) << "the other client's drawing did not land";

  ASSERT_EQ(DrawRect(0, 0, 640, 480, green, 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(x_->PixelAt(g.x + 120, g.y + 120), 0xFF00FFu) << "an unchanged frame was shown";
  EXPECT_EQ(x_->PixelAt(g.x + 420, g.y + 320), 0xFF00FFu) << "an unchanged frame was shown";

  ASSERT_EQ(DrawRect(0, 0, 640, 480, green, 1), 0);
  ASSERT_EQ(DrawRect(390, 290, 460, 360, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(x_->PixelAt(g.x + 120, g.y + 120), 0xFF00FFu) << "more than the changed area was shown";
  EXPECT_EQ(x_->PixelAt(g.x + 420, g.y + 320), 0xFF0000u) << "the changed area was not shown";

  kit::SetWholeFrameInterval(1);  // due at once
  ASSERT_EQ(DrawRect(0, 0, 640, 480, green, 1), 0);
  ASSERT_EQ(DrawRect(390, 290, 460, 360, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << "the whole frame was not shown again";
}

}  // namespace
