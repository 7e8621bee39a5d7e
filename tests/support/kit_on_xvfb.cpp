/*
 * Runs the kit in the test process against an Xvfb server of the fixture's own. UseServer must
 * come before StartKit, which opens its connection on that server's display. Whatever waits here
 * pumps SDL's events between checks, so the kit's window keeps up with the X server.
 */
#include "tests/support/kit_on_xvfb.h"

#include <sys/stat.h>

#include "platform/kit_internal.h"
#include <actionkit.h>

namespace testing_support {

using namespace std::chrono_literals;

void KitOnXvfb::UseServer(int width, int height, int depth, std::vector<std::string> server_args) {
  server_ = std::make_unique<XvfbServer>(width, height, depth, std::move(server_args));
  ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
  ::chmod(runtime_.path().c_str(), 0700);
  env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", server_->display()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.path().string()));
  env_.push_back(std::make_unique<ScopedEnv>("SDL_VIDEODRIVER", std::nullopt));
  cwd_ = std::make_unique<ScopedChdir>(work_.path());
}

void KitOnXvfb::StartKit() {
  ASSERT_EQ(InitPlatform(), 0);
  // Set only once InitPlatform has returned 0, so TearDown does not end a platform that failed to
  // start.
  started_ = true;
  x_ = std::make_unique<XConnection>(server_->display());
  ASSERT_TRUE(x_->ok());
  // Our connection sees the window once the kit's has sent its requests:
  // pumping flushes them.
  std::optional<Window> window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        SDL_PumpEvents();
        return (window = x_->FindWindowTitled("ActionDemo")).has_value();
      },
      5s));
  window_ = *window;
}

void KitOnXvfb::TearDown() {
  // The kit and then the test's own connection close while the X server still runs: server_ goes
  // only with the fixture, after TearDown.
  if (started_) EndPlatform();
  x_.reset();
  cwd_.reset();
}

void KitOnXvfb::PumpUntil(const std::function<bool()>& condition) {
  ASSERT_TRUE(WaitUntil(
      [&] {
        SDL_PumpEvents();
        return condition();
      },
      5s));
}

bool KitOnXvfb::KitHasFocus() { return (SDL_GetWindowFlags(kit::Window()) & SDL_WINDOW_INPUT_FOCUS) != 0; }

}  // namespace testing_support
