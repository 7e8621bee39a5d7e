// The message pump's answers around the window's life (SDL's offscreen
// driver).
#include <sys/stat.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include "platform/kit_internal.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedChdir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class WindowPump : public ::testing::Test {
 protected:
  void TearDown() override { EndPlatform(); }

  ScopedEnv driver_{"SDL_VIDEODRIVER", "offscreen"};
  TempDir runtime_;
  bool runtime_private_ = ::chmod(runtime_.path().c_str(), 0700) == 0;
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  TempDir dir_;
  ScopedChdir chdir_{dir_.path()};
};

TEST_F(WindowPump, SaysMinusOneFromEndPlatformUntilTheNextStart) {
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  // The game ended by a key of its own, not by the window: nothing told the
  // pump to say -1 before the window went.
  ASSERT_EQ(EndPlatform(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessMessage(), -1) << "call " << i;
  ASSERT_EQ(InitPlatform(), 0);
  EXPECT_EQ(ProcessMessage(), 0);
}

}  // namespace
