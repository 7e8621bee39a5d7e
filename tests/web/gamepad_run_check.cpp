// Checks what tests/web/gamepad_test.mjs recorded: a gamepad the page was
// shown only after the game had started jumps and throws with buttons 3
// and 2 and walks the player with its stick, and pulled out with the stick
// still held stops it at once.
//
//   WEB_GAMEPAD_RUN_DIR=<folder the driver wrote> web_run_check
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/game_screens.h"

namespace {

using namespace testing_support;

class WebGamepadRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("WEB_GAMEPAD_RUN_DIR");
    if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "WEB_GAMEPAD_RUN_DIR names no recorded run";
    dir_ = dir;
    ASSERT_TRUE(assets_.ok()) << "the pictures in assets/ could not be read";
  }
  // Where the player stands on each frame of `step`, each frame checked in
  // every pixel against the screen of a player standing there.
  std::vector<Point> Standing(const std::string& step) {
    std::vector<Point> at;
    for (const Pixels& frame : LoadRecordedFrames(dir_, step)) {
      const std::optional<Point> ground = assets_.FindGround(frame);
      EXPECT_TRUE(ground.has_value()) << step << ": no shadow found";
      if (!ground) break;
      EXPECT_TRUE(assets_.Matches(frame, Scene{*ground})) << step << ": not standing at " << ground->x;
      at.push_back(*ground);
    }
    return at;
  }

  std::filesystem::path dir_;
  const Assets assets_;
};

TEST_F(WebGamepadRun, ItsButton3JumpsAndItsButton2Throws) {
  const Point start = kStartScene.ground;
  std::vector<int> lifts;
  for (const Pixels& frame : LoadRecordedFrames(dir_, "pad_jump")) {
    const std::optional<int> lift = assets_.FindLift(frame, start);
    ASSERT_TRUE(lift.has_value()) << "jump frame " << lifts.size() << " shows no player above the start";
    EXPECT_TRUE(assets_.Matches(frame, Scene{start, *lift})) << "jump frame " << lifts.size();
    lifts.push_back(*lift);
  }
  // Rising from the first lifted frame on (the jump peaks 60 frames in).
  const auto first = std::find_if(lifts.begin(), lifts.end(), [](int lift) { return lift > 0; });
  ASSERT_GE(lifts.end() - first, 6) << "the player did not rise";
  for (auto it = first + 1; it != lifts.end(); ++it) EXPECT_GT(*it, *(it - 1));

  // The square appears and flies left, six pixels a frame.
  std::vector<int> square_left;
  for (const Pixels& frame : LoadRecordedFrames(dir_, "pad_throw")) {
    if (const auto bounds = RedBounds(frame)) square_left.push_back(bounds->first.x);
  }
  ASSERT_GE(square_left.size(), 5u) << "no square thrown";
  for (std::size_t i = 1; i < square_left.size(); ++i) EXPECT_EQ(square_left[i], square_left[i - 1] - 6) << i;
}

TEST_F(WebGamepadRun, APadShownAfterTheStartWalksThePlayerAndItsRemovalStopsIt) {
  const std::vector<Point> walk = Standing("pad_walk");
  ASSERT_GE(walk.size(), 7u);
  // Untouched before: the game starts the player at (160, 120).
  EXPECT_TRUE(walk.front() == kStartScene.ground || walk.front() == (Point{168, 120})) << walk.front().x;
  for (std::size_t i = 1; i < walk.size(); ++i) {
    EXPECT_EQ(walk[i], (Point{walk[i - 1].x + 8, 120})) << "pass " << i << " of the held stick";
  }

  const std::vector<Point> removed = Standing("pad_removed");
  ASSERT_FALSE(removed.empty());
  // At most the frame already made when the pad went shows one step more;
  // from then on the player stands, though the stick was held as it went.
  EXPECT_TRUE(removed.front() == walk.back() || removed.front() == (Point{walk.back().x + 8, 120}))
      << removed.front().x;
  EXPECT_LE(removed.size(), 2u) << "the player went on walking after the pad was pulled out";
  if (removed.size() == 2) {
    EXPECT_EQ(removed[1], (Point{removed[0].x + 8, 120}));
  }
}

}  // namespace
