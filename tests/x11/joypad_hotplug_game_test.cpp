// The game on a private X server with a joypad plugged in while it runs
// (SDL's virtual joystick, reported by SDL's device-added event): the held
// stick walks the player, and pulling the pad out while the stick is still
// held stops the player on the very next frame. Each presented frame is
// compared in every pixel with the screen composed from the pictures.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "core/surface.h"
#include "game/action_demo.h"
#include "tests/support/game_screens.h"
#include "tests/support/kit_on_xvfb.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

Pixels Copy(const kit::Surface& frame) {
  Pixels pixels;
  if (frame.layout != kit::PixelLayout::kXrgb8888) return pixels;
  pixels.reserve(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint32_t* row = frame.Row<std::uint32_t>(y);
    for (int x = 0; x < kFrameWidth; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  return pixels;
}

using JoypadHotPlugGame = KitOnXvfb;

TEST_F(JoypadHotPlugGame, APadPluggedInWalksThePlayerAndPulledOutStopsIt) {
  UseServer();
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    std::filesystem::copy_file(SourceDir() / "assets" / name, work_ / name);
  }
  kit::UseSdlDevices();
  kit::SetPresentPacing(false);

  // After frame kAttachAfter a pad arrives with its stick held right; after
  // frame kDetachAfter it is pulled out with the stick still held.
  constexpr int kAttachAfter = 5, kDetachAfter = 10, kLast = 20;
  std::vector<Pixels> frames;
  SDL_Joystick* pad = nullptr;
  kit::SetFrameObserver([&](const kit::Surface& frame) {
    frames.push_back(Copy(frame));
    const int seen = static_cast<int>(frames.size());
    if (seen == kAttachAfter) {
      SDL_VirtualJoystickDesc desc{};
      desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      desc.naxes = 2;
      desc.nbuttons = 4;
      desc.name = "Plugged in while playing";
      const int index = SDL_JoystickAttachVirtualEx(&desc);
      pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
      if (pad != nullptr) SDL_JoystickSetVirtualAxis(pad, 0, 32767);
    }
    if (seen == kDetachAfter && pad != nullptr) {
      const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
      SDL_JoystickClose(pad);
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
      }
    }
    if (seen >= kLast) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  });
  EXPECT_EQ(GameMain(), 0);
  kit::SetFrameObserver({});
  kit::SetPresentPacing(true);
  ASSERT_NE(pad, nullptr) << "no virtual joystick";

  const Assets assets;
  ASSERT_TRUE(assets.ok());
  ASSERT_GE(frames.size(), static_cast<std::size_t>(kLast));
  ASSERT_EQ(frames[0].size(), static_cast<std::size_t>(kFrameWidth) * kFrameHeight) << "not a 32-bit frame";
  for (int i = 0; i < kLast; ++i) {
    // Frame i + 1: standing until the pad arrived, 8 pixels right a frame
    // while it is there, and still from the first frame after it left.
    const int walked = std::min(std::max(i + 1 - kAttachAfter, 0), kDetachAfter - kAttachAfter);
    EXPECT_TRUE(assets.Matches(frames[i], Scene{{160 + 8 * walked, 120}})) << "frame " << i + 1;
  }
  const auto log = work_ / "AppLog.txt";
  EXPECT_TRUE(LogContains(log, "\tInstance name: Plugged in while playing,"));
  EXPECT_TRUE(LogContains(log, "\tJoypad 1 added"));
  EXPECT_TRUE(LogContains(log, "Joypad 1 removed; it reads as released until it is attached again"));
  ExpectCleanMemoryReport(log);
}

}  // namespace
