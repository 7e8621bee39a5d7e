// Checks what tests/web/gamepad_test.mjs recorded: a gamepad the page was
// shown only after the game had started walks the player with its stick,
// and pulled out with the stick still held stops it at once.
//
//   WEB_GAMEPAD_RUN_DIR=<folder the driver wrote> web_run_check
#include <gtest/gtest.h>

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
