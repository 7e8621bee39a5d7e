// Drawing on the window itself (draw target -4, the one selected after
// start-up) on a real X server, with frames through X Present and without:
// what is drawn shows by the next ProcessMessage, a repaint keeps it,
// PresentFrame replaces it with the back buffer, and what is drawn after
// that goes over the frame shown.
#include <cstdint>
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

// What the window should show, as Capture gives it (0xRRGGBB, row by row).
struct Picture {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(640 * 480, 0);
  void Fill(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) pixels[static_cast<std::size_t>(y) * 640 + x] = rgb;
    }
  }
};

// Whether X Present shows the frames.
class DrawingOnTheWindow : public KitOnXvfb, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) kit::UseXPresent(false);
    UseServer();
    StartKit();
    ASSERT_EQ(kit::XPresentStatistics().active, GetParam());
    geometry_ = x_->GetGeometry(window_);
  }

  // Everything the window shows equals `expected`.
  ::testing::AssertionResult Shows(const Picture& expected) {
    x_->Sync();
    const std::vector<std::uint32_t> seen = x_->Capture(geometry_.x, geometry_.y, 640, 480);
    int differ = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) differ += seen[i] != expected.pixels[i];
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ";
  }

  // Another window laid over the game's and taken away: the game's is to be
  // repainted (Xvfb keeps no copy of what it covered), which ProcessMessage
  // does when it takes the message. True once the pixel at (x, y) of the
  // window is `rgb` again.
  bool RepaintShows(int x, int y, std::uint32_t rgb) {
    Display* d = x_->get();
    const Window cover =
        XCreateSimpleWindow(d, DefaultRootWindow(d), geometry_.x, geometry_.y, 640, 480, 0, 0, 0xFFFFFF);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, cover, CWOverrideRedirect, &attributes);
    XMapRaised(d, cover);
    x_->Sync();
    if (!WaitUntil([&] { return x_->PixelAt(geometry_.x + x, geometry_.y + y) == 0xFFFFFFu; }, 5s)) return false;
    XDestroyWindow(d, cover);
    x_->Sync();
    return WaitUntil(
        [&] {
          EXPECT_EQ(ProcessMessage(), 0);
          return x_->PixelAt(geometry_.x + x, geometry_.y + y) == rgb;
        },
        5s);
  }

  XConnection::Geometry geometry_{};
};

TEST_P(DrawingOnTheWindow, ShowsByTheNextProcessMessageAndARepaintKeepsIt) {
  Picture expected;
  ASSERT_TRUE(Shows(expected)) << "the window after start-up";
  ASSERT_EQ(DrawRect(100, 100, 200, 150, MakeColor(255, 0, 0), 1), 0);
  expected.Fill(100, 100, 200, 150, 0xFF0000);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_TRUE(Shows(expected)) << "after one ProcessMessage";
  ASSERT_TRUE(RepaintShows(150, 125, 0xFF0000)) << "a repaint lost what was drawn on the window";
  EXPECT_TRUE(Shows(expected)) << "after the repaint";
  // Drawn, then the back buffer selected before the next ProcessMessage
  // (the back buffer moves into the window's surface): shown all the same.
  ASSERT_EQ(DrawRect(300, 300, 310, 310, MakeColor(255, 255, 0), 1), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  expected.Fill(300, 300, 310, 310, 0xFFFF00);
  EXPECT_TRUE(Shows(expected)) << "drawn before the back buffer was selected";
}

TEST_P(DrawingOnTheWindow, PresentShowsTheBackBufferAndLaterDrawingGoesOverIt) {
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(PresentFrame(), 0);
  Picture expected;
  expected.Fill(0, 0, 640, 480, 0x0000FF);
  ASSERT_TRUE(Shows(expected)) << "the frame";

  ASSERT_EQ(SetDrawTarget(kDrawTargetFrontBuffer), 0);
  ASSERT_EQ(DrawRect(10, 10, 20, 20, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  Picture drawn_over = expected;
  drawn_over.Fill(10, 10, 20, 20, 0xFF0000);
  EXPECT_TRUE(Shows(drawn_over)) << "drawn over the frame";
  ASSERT_TRUE(RepaintShows(15, 15, 0xFF0000));
  EXPECT_TRUE(Shows(drawn_over)) << "drawn over the frame, after a repaint";

  // The same frame again: it replaces the drawing on the window.
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_TRUE(Shows(expected)) << "the frame presented again";

  ASSERT_EQ(DrawRect(30, 30, 40, 40, MakeColor(0, 255, 0), 1), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  expected.Fill(30, 30, 40, 40, 0x00FF00);
  EXPECT_TRUE(Shows(expected)) << "drawn over the frame presented again";
  ASSERT_TRUE(RepaintShows(35, 35, 0x00FF00));
  EXPECT_TRUE(Shows(expected)) << "after the repaint";
}

INSTANTIATE_TEST_SUITE_P(, DrawingOnTheWindow, ::testing::Values(true, false), [](const auto& info) {
  return std::string(info.param ? "ThroughXPresent" : "WithoutXPresent");
});

}  // namespace
