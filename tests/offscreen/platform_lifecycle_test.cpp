// The platform's own behaviour across a run: the window surface it draws in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/kit_internal.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

class PlatformLifecycle : public ::testing::Test {
 protected:
  void TearDown() override { EndPlatform(); }

  // CTest sets the driver for the tier; the tests do not rely on it.
  ScopedEnv driver_{"SDL_VIDEODRIVER", "offscreen"};
  // A private runtime folder: the second-copy lock of parallel tests must not meet.
  TempDir runtime_;
  bool runtime_private_ = ::chmod(runtime_.path().c_str(), 0700) == 0;
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  TempDir work_;
  ScopedChdir chdir_{work_.path()};
};

TEST_F(PlatformLifecycle, DrawsInSdlsPlainWindowSurface) {
  // Not one SDL backs with an OpenGL texture, which costs several times
  // more CPU a frame where OpenGL is emulated; SDL then keeps a renderer
  // for the window.
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_NE(kit::Window(), nullptr);
  ASSERT_NE(SDL_GetWindowSurface(kit::Window()), nullptr);
  EXPECT_EQ(SDL_GetRenderer(kit::Window()), nullptr);
}

}  // namespace
