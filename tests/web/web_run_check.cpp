// Checks what tests/web/web_test.mjs recorded of the game in a headless
// browser (Chromium or Firefox): the frames the game showed (read back from
// the canvas as each was shown, in order, as raw 640x480 RGBA, so a change
// the presenter failed to put shows as a wrong frame) and the log the page
// offered, against the
// same expected screens the X11 end-to-end tests compose from the pictures.
//
//   WEB_RUN_DIR=<folder the driver wrote> web_run_check
//
// Built with the Linux tests but not run by ctest: the web stage of
// test.sh runs it after the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/game_screens.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

fs::path RunDir() {
  const char* dir = std::getenv("WEB_RUN_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

std::vector<Pixels> Frames(const std::string& step, bool drop_repeats = true) {
  return LoadRecordedFrames(RunDir(), step, drop_repeats);
}

bool AllBlack(const Pixels& frame) {
  for (std::uint32_t p : frame) {
    if (p != 0) return false;
  }
  return true;
}

// The player's picture top for jump frame n, as the game computes it.
int JumpLift(double ground_y, int n) {
  const double count = n;
  const double height = (-0.025 * count) * count + 3 * count;
  return static_cast<int>(ground_y) - static_cast<int>(ground_y - height * 5 / 3);
}

class WebRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunDir().empty()) GTEST_SKIP() << "WEB_RUN_DIR names no recorded run";
    ASSERT_TRUE(assets_.ok()) << "the pictures in assets/ could not be read";
  }
  const Assets assets_;
};

// The first frames of a start: the game's first, the one after "Play
// again", and the first on a phone-sized touch screen.
class WebRunStart : public WebRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(WebRunStart, FirstFrameIsTheStartScreenComposedFromThePictures) {
  const std::vector<Pixels> frames = Frames(GetParam(), false);
  ASSERT_FALSE(frames.empty());
  // The canvas may be shown black (the cleared back buffer) before the
  // game's first frame.
  std::size_t first = 0;
  while (first < frames.size() && AllBlack(frames[first])) ++first;
  ASSERT_LT(first, frames.size()) << "no frame but black ones";
  EXPECT_TRUE(assets_.Matches(frames[first], kStartScene));
}

INSTANTIATE_TEST_SUITE_P(Starts, WebRunStart, ::testing::Values("first", "again", "touch_first"));

// Walking, jumping and throwing, played with the keys ("") and with the
// on-screen controls of a touch screen ("touch_"): the same frames.
class WebRunPlay : public WebRun, public ::testing::WithParamInterface<const char*> {
 protected:
  std::vector<Pixels> Step(const std::string& step) { return Frames(GetParam() + step); }
};

TEST_P(WebRunPlay, HeldRightArrowWalksEightPixelsAFrame) {
  const std::vector<Pixels> frames = Step("walk");
  ASSERT_GE(frames.size(), 7u);
  std::optional<Point> last;
  int steps = 0;
  for (const Pixels& frame : frames) {
    const std::optional<Point> ground = assets_.FindGround(frame);
    ASSERT_TRUE(ground.has_value());
    EXPECT_TRUE(assets_.Matches(frame, Scene{*ground})) << "the player is not standing at " << ground->x;
    if (last) {
      EXPECT_EQ(ground->y, last->y);
      EXPECT_EQ(ground->x, last->x + 8) << "one frame to the next";
      ++steps;
    }
    last = ground;
  }
  EXPECT_GE(steps, 6);
}

TEST_P(WebRunPlay, CStartsTheJumpCurve) {
  const std::vector<Pixels> frames = Step("jump");
  ASSERT_GE(frames.size(), 12u);
  const std::optional<Point> ground = assets_.FindGround(frames.front());
  ASSERT_TRUE(ground.has_value());
  ASSERT_TRUE(assets_.Matches(frames.front(), Scene{*ground})) << "standing before the jump";
  // Every frame after the first: the next jump frame, one a pass.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const int lift = JumpLift(ground->y, static_cast<int>(i));
    EXPECT_TRUE(assets_.Matches(frames[i], Scene{*ground, lift})) << "jump frame " << i << ", lifted " << lift;
  }
}

TEST_P(WebRunPlay, XThrowsTheSquareSixPixelsAFrameToTheLeft) {
  const std::vector<Pixels> frames = Step("throw");
  ASSERT_GE(frames.size(), 9u);
  const std::optional<Point> ground = assets_.FindGround(frames.front());
  ASSERT_TRUE(ground.has_value());
  ASSERT_FALSE(RedBounds(frames.front()).has_value()) << "a square before X";
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const int left = ground->x + 70 - 6 * static_cast<int>(i);
    EXPECT_TRUE(assets_.Matches(frames[i], Scene{*ground, 0, Point{left, ground->y + 100}}))
        << "thrown frame " << i << ": square at " << left;
  }
}

INSTANTIATE_TEST_SUITE_P(KeysAndTouch, WebRunPlay, ::testing::Values("", "touch_"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == '\0' ? "Keys" : "Touch");
                         });

// The canvas before the game went inactive and the first frame after: the
// square moved on by one step, so the game went on from where it stopped.
void ExpectResumedWhereItStopped(const Assets& assets, const std::string& step) {
  const Pixels before = LoadRgbaFrame(RunDir() / (step + "_before.rgba"));
  const Pixels after = LoadRgbaFrame(RunDir() / (step + "_after.rgba"));
  const auto square_before = RedBounds(before);
  const auto square_after = RedBounds(after);
  ASSERT_TRUE(square_before.has_value() && square_after.has_value()) << step << ": the square is not in flight";
  EXPECT_EQ(square_after->first.x, square_before->first.x - 6) << step;
  EXPECT_EQ(square_after->first.y, square_before->first.y) << step;
  const std::optional<Point> ground = assets.FindGround(after);
  ASSERT_TRUE(ground.has_value());
  EXPECT_TRUE(assets.Matches(after, Scene{*ground, 0, square_after->first})) << step;
}

TEST_F(WebRun, UnfocusedCanvasPausesAndFocusResumes) { ExpectResumedWhereItStopped(assets_, "blur"); }

TEST_F(WebRun, HiddenPagePausesAndShownResumes) { ExpectResumedWhereItStopped(assets_, "hidden"); }

TEST_F(WebRun, UnfocusedWindowPausesAndFocusedResumes) { ExpectResumedWhereItStopped(assets_, "window"); }

TEST_F(WebRun, LogEndsWithTheMemoryReport) {
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(RunDir() / "AppLog.txt"));
}

}  // namespace
