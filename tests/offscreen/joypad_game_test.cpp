// The game itself driven by an SDL virtual joypad: the stick walks the
// player, button 3 jumps and button 2 throws. The pictures are plain colour
// blocks written by the test, so the player (green) and the thrown square
// (red) can be found in each presented frame.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/action_demo.h"
#include "tests/support/scripted_devices.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedChdir;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// A 24-bit bottom-up BMP of one colour.
std::string SolidBmp(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int row = (width * 3 + 3) & ~3;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
  std::string bytes(size, '\0');
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  bytes[26] = 1;
  bytes[28] = 24;
  put32(34, static_cast<std::uint32_t>(row * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int at = 54 + y * row + x * 3;
      bytes[at] = static_cast<char>(b);
      bytes[at + 1] = static_cast<char>(g);
      bytes[at + 2] = static_cast<char>(r);
    }
  }
  return bytes;
}

struct FrameSeen {
  int player_x = -1;  // the green block's top-left corner; -1 when not seen
  int player_y = -1;
  bool red = false;
};

std::uint32_t Pixel(const kit::Surface& frame, int x, int y) {
  if (frame.layout == kit::PixelLayout::kXrgb8888) return frame.Row<std::uint32_t>(y)[x] & 0xFFFFFF;
  const std::uint16_t p = frame.Row<std::uint16_t>(y)[x];
  return ((p >> 11) == 0x1F ? 0xFF0000 : 0) | (((p >> 5) & 0x3F) == 0x3F ? 0x00FF00 : 0) | ((p & 0x1F) == 0x1F ? 0xFF : 0);
}

FrameSeen Look(const kit::Surface& frame) {
  FrameSeen seen;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t p = Pixel(frame, x, y);
      if (p == 0x00FF00 && seen.player_x < 0) {
        seen.player_x = x;
        seen.player_y = y;
      }
      if (p == 0xFF0000) seen.red = true;
    }
  }
  return seen;
}

TEST(JoypadGame, TheVirtualJoypadWalksJumpsAndThrows) {
  ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
  TempDir runtime;  // private, so parallel tests' second-copy locks do not meet
  ::chmod(runtime.path().string().c_str(), 0700);
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
  TempDir dir;
  WriteFile(dir / "haikei_white.bmp", SolidBmp(640, 480, 255, 255, 255));
  WriteFile(dir / "kage.bmp", SolidBmp(320, 120, 0, 0, 255));
  WriteFile(dir / "jiki.png", SolidBmp(320, 240, 0, 255, 0));  // recognised by content
  ScopedChdir chdir(dir.path());

  kit::UseSdlDevices();
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0), 0);
  SDL_Joystick* pad = SDL_JoystickOpen(0);
  ASSERT_NE(pad, nullptr);

  // What the pad does after each frame, for the frames that follow.
  constexpr int kWalkFrom = 3, kWalkTo = 7;   // stick left for frames 3..6
  constexpr int kJumpAt = 10;                 // button 3 for frame 10
  constexpr int kThrowAt = 40;                // button 2 for frame 40
  constexpr int kLast = 50;
  std::vector<FrameSeen> frames;
  kit::SetPresentPacing(false);
  kit::SetFrameObserver([&](const kit::Surface& frame) {
    frames.push_back(Look(frame));
    const int next = static_cast<int>(frames.size());
    SDL_JoystickSetVirtualAxis(pad, 0, next >= kWalkFrom && next < kWalkTo ? -32768 : 0);
    SDL_JoystickSetVirtualButton(pad, 2, next == kJumpAt ? 1 : 0);
    SDL_JoystickSetVirtualButton(pad, 1, next == kThrowAt ? 1 : 0);
    if (next > kLast) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  });
  EXPECT_EQ(GameMain(), 0);
  kit::SetFrameObserver(nullptr);
  kit::SetPresentPacing(true);

  ASSERT_GT(frames.size(), static_cast<std::size_t>(kLast));
  EXPECT_EQ(frames[0].player_x, 160);
  EXPECT_EQ(frames[0].player_y, 120);
  // Walking: eight pixels left per frame while the stick is held, then still.
  for (int i = kWalkFrom; i < kWalkTo; ++i) EXPECT_EQ(frames[i].player_x, 160 - 8 * (i - kWalkFrom + 1)) << i;
  const int walked_to = 160 - 8 * (kWalkTo - kWalkFrom);
  for (int i = kWalkTo; i <= kLast; ++i) ASSERT_EQ(frames[i].player_x, walked_to) << i;
  for (int i = 0; i < kJumpAt; ++i) EXPECT_EQ(frames[i].player_y, 120) << i;
  // Jumping: the frame after button 3 the player is already rising.
  int highest = 120;
  for (int i = kJumpAt; i <= kLast; ++i) highest = std::min(highest, frames[i].player_y);
  EXPECT_LT(highest, 120 - 100);
  EXPECT_LT(frames[kJumpAt + 1].player_y, 120);
  // Throwing: the red square appears only once button 2 was pressed.
  for (int i = 0; i < kThrowAt; ++i) EXPECT_FALSE(frames[i].red) << i;
  EXPECT_TRUE(frames[kThrowAt].red);
}

}  // namespace
