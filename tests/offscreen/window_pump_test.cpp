// The message pump's answers around the window's life, and the refresh rate
// that paces frames as the display changes (SDL's offscreen driver).
#include <sys/stat.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include "video/kit_internal.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedChdir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class WindowPump : public ::testing::Test {
 protected:
  void TearDown() override {
    EndPlatform();
    kit::SetRefreshRateQuery({});
  }

  testing_support::OffscreenKitFolders folders_;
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

SDL_Event DisplayEvent() {
  SDL_Event event{};
  event.type = SDL_DISPLAYEVENT;
  event.display.display = 0;
  event.display.event = SDL_DISPLAYEVENT_CONNECTED;
  return event;
}

SDL_Event WindowDisplayChanged() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = SDL_GetWindowID(kit::Window());
  event.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
  event.window.data1 = 0;
  return event;
}

TEST_F(WindowPump, RefreshRateIsReadAgainOnEveryDisplayChange) {
  int reported = 75;
  kit::SetRefreshRateQuery([&](int) { return reported; });
  ASSERT_EQ(InitPlatform(), 0);
  EXPECT_EQ(kit::FramePeriodNs(), 1'000'000'000 / 75);

  struct Change {
    const char* what;
    SDL_Event (*event)();
    int reported;
    int paced_hz;  // 60 where the display reports no rate
  };
  const Change changes[] = {
      {"display event", DisplayEvent, 144, 144},
      {"window moved to another display", WindowDisplayChanged, 50, 50},
      {"display event, no rate reported", DisplayEvent, 0, 60},
      {"window moved, no rate reported", WindowDisplayChanged, 0, 60},
      {"window moved back", WindowDisplayChanged, 120, 120},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    reported = change.reported;
    SDL_Event event = change.event();
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(kit::FramePeriodNs(), 1'000'000'000 / change.paced_hz);
  }
}

}  // namespace
