// Waiting and presenting on a real X server: the inactive-window wait
// sleeps instead of polling; frames are shown at the server's vertical
// blanks through X Present, one per vertical blank, and only what changed
// is sent, yet the window always shows the whole back buffer; without
// Present (or shared memory) the kit's own pacing shows them.
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

  // Moves the focus away from the game's window and waits until SDL sees it.
  void TakeFocusAway() {
    PumpUntil([&] { return KitHasFocus(); });
    x_->Focus(x_->MakeOtherWindow());
    PumpUntil([&] { return !KitHasFocus(); });
  }
};

// The back buffer's pixels as 0xRRGGBB, row by row, as Capture gives the window's.
std::vector<std::uint32_t> BackBufferPixels() {
  const kit::Surface* back = kit::BackBuffer();
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < back->height; ++y) {
    const auto* row = back->Row<std::uint32_t>(y);
    for (int x = 0; x < back->width; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
  }
  return pixels;
}

void Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
  const kit::Surface* back = kit::BackBuffer();
  for (int y = y0; y < y1; ++y) {
    auto* row = back->Row<std::uint32_t>(y);
    for (int x = x0; x < x1; ++x) row[x] = colour;
  }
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

TEST_F(KitPresenting, FramesAreShownOnePerVerticalBlank) {
  ASSERT_TRUE(kit::XPresentStatistics().active) << "the kit did not take up X Present on Xvfb";
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto before = kit::XPresentStatistics();
  constexpr int kFrames = 30;
  const auto g = x_->GetGeometry(window_);
  for (int i = 0; i < kFrames; ++i) {
    Fill(0, 0, 640, 480, MakeColor(i * 8, 0, 255 - i * 8));
    ASSERT_EQ(PresentFrame(), 0);
    // Shown by the time PresentFrame returns.
    ASSERT_EQ(x_->PixelAt(g.x + 320, g.y + 240), static_cast<std::uint32_t>(MakeColor(i * 8, 0, 255 - i * 8)) & 0xFFFFFFu)
        << "frame " << i;
  }
  const auto after = kit::XPresentStatistics();
  ASSERT_EQ(after.frames - before.frames, static_cast<std::uint64_t>(kFrames));
  ASSERT_GE(after.recent.size(), static_cast<std::size_t>(kFrames));
  // One completion per frame, each at a vertical blank of its own.
  std::uint64_t previous_msc = 0;
  for (std::size_t i = after.recent.size() - kFrames; i < after.recent.size(); ++i) {
    const kit::XPresentCompletion& c = after.recent[i];
    EXPECT_TRUE(c.at_vblank);
    EXPECT_TRUE(c.sent_pixels);
    if (previous_msc != 0) {
      EXPECT_GT(c.msc, previous_msc) << "two frames at one vertical blank";
    }
    previous_msc = c.msc;
  }
}

// Steps of drawing into the back buffer, each followed by PresentFrame; the
// window must then show the whole back buffer, whatever was sent.
struct DrawStep {
  const char* what;
  int x0, y0, x1, y1;
  std::uint32_t colour;
  std::uint64_t pixels_sent;  // what only-the-changes sends
};
constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr DrawStep kDrawSteps[] = {
    {"whole frame grey", 0, 0, 640, 480, kGrey, 640 * 480},  // after the start's black
    {"nothing changed", 0, 0, 0, 0, 0, 0},
    {"one pixel, top left", 0, 0, 1, 1, 0xFFFF0000u, 1},
    {"one pixel, bottom right", 639, 479, 640, 480, 0xFF00FF00u, 1},
    {"the first pixel back", 0, 0, 1, 1, kGrey, 1},
    {"a block in the middle", 300, 200, 400, 250, 0xFF0000FFu, 100 * 50},
    {"the same block again", 300, 200, 400, 250, 0xFF0000FFu, 0},
    {"one pixel inside the block", 350, 220, 351, 221, 0xFFFFFFFFu, 1},
    {"one pixel in the last column", 639, 0, 640, 1, 0xFF010203u, 1},
};

TEST_F(KitPresenting, OnlyChangesAreSentAndTheWindowShowsEveryPixel) {
  ASSERT_TRUE(kit::XPresentStatistics().active);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  const auto g = x_->GetGeometry(window_);
  for (const DrawStep& step : kDrawSteps) {
    Fill(step.x0, step.y0, step.x1, step.y1, step.colour);
    const auto before = kit::XPresentStatistics();
    ASSERT_EQ(PresentFrame(), 0) << step.what;
    const auto after = kit::XPresentStatistics();
    EXPECT_EQ(after.pixels_sent - before.pixels_sent, step.pixels_sent) << step.what;
    EXPECT_TRUE(x_->Capture(g.x, g.y, 640, 480) == BackBufferPixels()) << step.what;
  }
}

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
  const char* switch_off;
};

class KitWithoutPresent : public KitOnXvfb, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(KitWithoutPresent, PacesItselfAndShowsFrames) {
  ScopedEnv off("ACTIONKIT_NO_X_PRESENT", GetParam().switch_off ? std::optional<std::string>(GetParam().switch_off)
                                                                : std::nullopt);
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
                         ::testing::Values(FallbackCase{"SwitchedOff", {}, "1"},
                                           FallbackCase{"NoSharedMemory", {"-extension", "MIT-SHM"}, nullptr}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
