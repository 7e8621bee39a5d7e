// Real key presses on a private X server, sent through XTest, reaching
// GetPadState and CheckKey through SDL's keyboard; and a key held while the
// window loses the focus.
#include <poll.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None) would break its headers.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>

#include "input/joypad.h"
#include "input/key_codes.h"
#include "input/pad_state.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/kit_on_xvfb.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class InputOnX11 : public KitOnXvfb {
 protected:
  void SetUp() override {
    kit::UseSdlDevices();
    UseServer();
  }
  void Start() {
    StartKit();
    PumpUntil([&] { return KitHasFocus(); });
  }
  // Runs frames (ProcessMessage, then the query) until the query gives `want`.
  template <typename Query>
  bool FramesUntil(Query query, int want) {
    return WaitUntil(
        [&] {
          EXPECT_EQ(ProcessMessage(), 0);
          return query() == want;
        },
        5s);
  }
};

struct KeyCase {
  const char* keysym;
  int key_code;
  PadState bits;
};

TEST_F(InputOnX11, RealKeyPressesReachThePadStateAndTheKeyCheck) {
  const KeyCase cases[] = {
      {"Down", 0xD0, 0x1},   {"Left", 0xCB, 0x2},   {"Right", 0xCD, 0x4}, {"Up", 0xC8, 0x8},
      {"KP_2", 0x50, 0x1},   {"KP_4", 0x4B, 0x2},   {"KP_6", 0x4D, 0x4},  {"KP_8", 0x48, 0x8},
      {"z", 0x2C, 0x10},     {"x", 0x2D, 0x20},     {"c", 0x2E, 0x40},    {"a", 0x1E, 0x80},
      {"s", 0x1F, 0x100},    {"d", 0x20, 0x200},    {"q", 0x10, 0x400},   {"w", 0x11, 0x800},
      {"Escape", 0x01, 0x1000}, {"space", 0x39, 0x2000},
      {"KP_Enter", 0x9C, 0}, {"Return", 0x1C, 0},   {"F1", 0x3B, 0},     {"Shift_L", 0x2A, 0},
  };
  Start();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.keysym);
    x_->KeyDown(c.keysym);
    x_->Sync();
    EXPECT_TRUE(FramesUntil([&] { return CheckKey(c.key_code); }, 1));
    EXPECT_EQ(GetPadState(0x1001), c.bits);
    x_->KeyUp(c.keysym);
    x_->Sync();
    EXPECT_TRUE(FramesUntil([&] { return CheckKey(c.key_code); }, 0));
    EXPECT_EQ(GetPadState(0x1000), 0);
  }
  // Keypad Enter is its own key: main Enter stays up while it is held.
  x_->KeyDown("KP_Enter");
  x_->Sync();
  EXPECT_TRUE(FramesUntil([&] { return CheckKey(kKeyNumpadEnter); }, 1));
  EXPECT_EQ(CheckKey(kKeyReturn), 0);
  x_->KeyUp("KP_Enter");
  // Two keys of one row, and two opposite directions.
  x_->KeyDown("Up");
  x_->KeyDown("KP_8");
  x_->KeyDown("Left");
  x_->KeyDown("Right");
  x_->Sync();
  EXPECT_TRUE(FramesUntil([&] { return GetPadState(0x1000); }, 0x8 | 0x6));
  for (const char* k : {"Up", "KP_8", "Left", "Right"}) x_->KeyUp(k);
  x_->Sync();
}

// A pass of the pump that finds nothing on SDL's connection leaves SDL's
// sources unread (except every 8th pass); a key whose event has reached
// that connection is seen by the next pass. Each pass here waits until the
// connection has something to read (the key's event, or one that came
// before it; three passes are allowed for that), which a pump reading only
// every 8th pass would still miss for most of these keys.
TEST_F(InputOnX11, AKeyIsSeenByThePassAfterItArrives) {
  Start();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(kit::Window(), &info), SDL_TRUE);
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  const int sdl_connection = ConnectionNumber(info.info.x11.display);
  auto passes_until = [&](int key_code, int want) {
    for (int pass = 1; pass <= 3; ++pass) {
      pollfd readable{sdl_connection, POLLIN, 0};
      ::poll(&readable, 1, 2000);
      EXPECT_EQ(ProcessMessage(), 0);
      if (CheckKey(key_code) == want) return true;
    }
    return false;
  };
  const KeyCase keys[] = {{"Left", 0xCB, 0x2}, {"Right", 0xCD, 0x4}, {"z", 0x2C, 0x10}, {"x", 0x2D, 0x20},
                          {"c", 0x2E, 0x40},   {"a", 0x1E, 0x80},    {"Up", 0xC8, 0x8}, {"Down", 0xD0, 0x1}};
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.keysym);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(ProcessMessage(), 0);  // idle passes first
    x_->KeyDown(k.keysym);
    x_->Sync();
    EXPECT_TRUE(passes_until(k.key_code, 1));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(ProcessMessage(), 0);
    x_->KeyUp(k.keysym);
    x_->Sync();
    EXPECT_TRUE(passes_until(k.key_code, 0));
  }
}

TEST_F(InputOnX11, AKeyHeldWhileTheFocusLeavesIsNotHeldAfterItReturns) {
  Start();
  x_->KeyDown("Left");
  x_->Sync();
  ASSERT_TRUE(FramesUntil([&] { return GetPadState(0x1001); }, 0x2));

  const Window other = x_->MakeOtherWindow();
  x_->Focus(other);
  PumpUntil([&] { return !KitHasFocus(); });
  // Released while another window has the keyboard: the game's window never
  // gets this key release.
  x_->KeyUp("Left");
  x_->Sync();
  x_->Focus(window_);
  PumpUntil([&] { return KitHasFocus(); });

  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(GetPadState(0x1001), 0);
  EXPECT_EQ(CheckKey(kKeyLeft), 0);
}

// Frames at the display's pace (as the game runs them) under a flood of
// pointer motion over the window and presses of keys nothing reads: a held
// key still reaches the pad state within a few frames, and its release too,
// however long the flood has run.
TEST_F(InputOnX11, KeysAreReadRightUnderAnInputFlood) {
  Start();
  const auto g = x_->GetGeometry(window_);
  InputFlood flood({server_->display(), g.x + 320, g.y + 240, 1000, {"b", "n", "m"}, 300});
  // Frames until the keyboard's pad bits are `want` (or, with no `want`,
  // for the whole time given).
  auto frames_until = [&](std::optional<int> want, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      EXPECT_EQ(ProcessMessage(), 0);
      if (want && GetPadState(0x1000) == *want) return true;
      PresentFrame();
    }
    return false;
  };
  frames_until(std::nullopt, 2s);  // two seconds of flood first
  x_->KeyDown("Left");
  x_->Sync();
  EXPECT_TRUE(frames_until(0x2, 3s)) << "the key press waited behind the flood";
  x_->KeyUp("Left");
  x_->Sync();
  EXPECT_TRUE(frames_until(0, 3s)) << "the key release waited behind the flood";
}

TEST_F(InputOnX11, ArrowKeyAndVirtualStickTogether) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0), 0);
  SDL_Joystick* pad = SDL_JoystickOpen(0);
  ASSERT_NE(pad, nullptr);
  Start();
  ASSERT_EQ(kit::JoypadCount(), 1);
  SDL_JoystickSetVirtualAxis(pad, 0, 32767);
  x_->KeyDown("Left");
  x_->Sync();
  EXPECT_TRUE(FramesUntil([&] { return GetPadState(0x1001); }, 0x2 | 0x4));
  EXPECT_EQ(GetPadState(0x1000), 0x2);
  EXPECT_EQ(GetPadState(1), 0x4);
  x_->KeyUp("Left");
  x_->Sync();
}

}  // namespace
