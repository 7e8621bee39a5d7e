// The porters' template window system (kit/platform/template/): with every
// role left at its default it answers as plain/ does, and the kit runs a
// game's frames on it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/window_system.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"

namespace kit {
std::unique_ptr<WindowSystem> MakeTemplateWindowSystem(unsigned flags);
extern const PlatformWindowing kTemplateWindowing;
}  // namespace kit

namespace {

using namespace std::chrono_literals;

const kit::WindowSystemEntry& TemplateEntry() {
  EXPECT_EQ(kit::kTemplateWindowing.table.size(), 1u);
  return kit::kTemplateWindowing.table.front();
}

// Every answer a window system gives without a window, for comparing two.
struct Answers {
  unsigned flags;
  bool presents;
  bool shows_whole;
  bool lends;
  bool waits_for_vblank;
  bool messages_may_wait;
  bool active_unfocused, active_focused;
  bool lost;
  bool screen_change;
  std::string fatal;
  bool operator==(const Answers&) const = default;
};

Answers AnswersOf(kit::WindowSystem& system) {
  std::uint32_t pixel = 0;
  const kit::Surface frame{reinterpret_cast<std::uint8_t*>(&pixel), 4, 1, 1, kit::PixelLayout::kXrgb8888};
  kit::ChangedAreas changed;
  changed.Add(kit::PixelRect{0, 0, 1, 1});
  int width = 0, height = 0, hz = 0;
  return Answers{system.Flags(),
                 system.Present(frame, changed, true, 16'666'667),
                 system.ShowWhole(frame),
                 system.LendBuffer(frame, changed).pixels != nullptr,
                 system.WaitForVerticalBlank(16'666'667),
                 system.MessagesMayBeWaiting(),
                 system.Active(0),
                 system.Active(SDL_WINDOW_INPUT_FOCUS),
                 system.WindowLost(),
                 system.TakeScreenChange(&width, &height, &hz),
                 system.TakeFatalReason()};
}

TEST(TemplateWindowSystem, AnswersEveryRoleAsTheWindowSystemWithNoneOfItsOwnDoes) {
  const kit::WindowSystemEntry& entry = TemplateEntry();
  ASSERT_NE(entry.driver, nullptr);
  const std::unique_ptr<kit::WindowSystem> made = entry.make(entry.flags);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Flags(), entry.flags);
  // With and without the focus flag, which the default Active reads.
  for (const unsigned flags : {entry.flags, entry.flags & ~kit::kReportsFocus}) {
    SCOPED_TRACE(flags);
    const auto with_template = kit::MakeTemplateWindowSystem(flags);
    const auto plain = kit::MakePlainWindowSystem(flags);
    EXPECT_TRUE(AnswersOf(*with_template) == AnswersOf(*plain));
  }
}

TEST(TemplateWindowSystem, ItsPreflightReachesTheDisplay) {
  ASSERT_NE(kit::kTemplateWindowing.make_preflight, nullptr);
  const std::unique_ptr<kit::VideoPreflight> preflight = kit::kTemplateWindowing.make_preflight();
  ASSERT_NE(preflight, nullptr);
  EXPECT_EQ(preflight->Reach(1000ms), kit::VideoPreflight::Result::kReady);
  EXPECT_EQ(preflight->ScreenDepth(), 0);
}

// The kit on the template, on SDL's offscreen driver: frames drawn, shown
// through SDL's window surface, messages pumped, the window closed.
TEST(TemplateWindowSystem, RunsTheKit) {
  testing_support::OffscreenKitFolders folders;
  // Without the focus flag: the offscreen driver gives its windows no focus.
  // With a plain framebuffer: otherwise SDL backs the offscreen window's
  // surface with EGL, whose driver, loaded and unloaded within the test,
  // leaves allocations that LeakSanitizer cannot tell from the kit's.
  const unsigned flags = (TemplateEntry().flags & ~kit::kReportsFocus) | kit::kPlainFramebuffer;
  kit::UseWindowSystem([flags](const char*) { return kit::MakeTemplateWindowSystem(flags); });
  kit::SetPresentPacing(false);
  int frames_seen = 0;
  std::uint32_t corner = 0;
  kit::SetFrameObserver([&](const kit::Surface& frame) {
    ++frames_seen;
    corner = *frame.Row<std::uint32_t>(0) & 0xFFFFFF;
  });
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(10 * i, 20, 30), 1), 0);
    ASSERT_EQ(PresentFrame(), 0);
  }
  EXPECT_EQ(frames_seen, 3);
  EXPECT_EQ(corner, (20u << 16) | (20u << 8) | 30u);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  EXPECT_EQ(ProcessMessage(), -1);
  EXPECT_EQ(EndPlatform(), 0);
}

}  // namespace
