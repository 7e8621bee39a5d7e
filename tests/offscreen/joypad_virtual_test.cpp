// Joypads through the SDL backend, with SDL's virtual joysticks: attached
// before start-up (enumeration order and limit, the dead zone, the bits of
// each control) and plugged in or pulled out while the platform runs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/joypad.h"
#include "input/pad_state.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/test_support.h"

namespace {

using testing_support::LogContains;
using testing_support::ScopedChdir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr int kAxes = 6;     // X Y Z Rx Ry Rz
constexpr int kButtons = 32;
constexpr int kHats = 1;

class VirtualJoypadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UseSdlDevices();
    // No window manager gives the offscreen window the focus, and SDL drops
    // joystick motion for unfocused programs unless told not to.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }
  void TearDown() override {
    EndPlatform();  // SDL_Quit closes and detaches every virtual joystick
  }

  // Attaches a virtual joystick; returns its device index.
  int Attach(const char* name, int axes = kAxes) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = kButtons;
    desc.nhats = kHats;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  void StartPlatform() {
    ASSERT_EQ(InitPlatform(), 0);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) handles_.push_back(SDL_JoystickOpen(i));
  }
  // Lets the pump see the change and the clock decide nothing.
  PadState Read(int source) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessMessage(), 0);
    return GetPadState(source);
  }
  void Axis(int pad, int axis, Sint16 value) { Axis(handles_[pad], axis, value); }
  void Button(int pad, int button, bool held) { Button(handles_[pad], button, held); }
  static void Axis(SDL_Joystick* pad, int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(pad, axis, value); }
  static void Button(SDL_Joystick* pad, int button, bool held) { SDL_JoystickSetVirtualButton(pad, button, held ? 1 : 0); }
  // The test's own handle on a pad attached while the platform runs.
  SDL_Joystick* Open(int device_index) {
    SDL_Joystick* pad = SDL_JoystickOpen(device_index);
    EXPECT_NE(pad, nullptr) << SDL_GetError();
    return pad;
  }
  // Pulls the pad out: SDL reports it removed.
  void Detach(SDL_Joystick* pad) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        ASSERT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
        return;
      }
    }
    ADD_FAILURE() << "no such pad attached";
  }

  testing_support::OffscreenKitFolders folders_;
  std::vector<SDL_Joystick*> handles_;
};

TEST_F(VirtualJoypadTest, OneJoypadAnswersAsNumberOne) {
  Attach("Virtual pad");
  StartPlatform();
  ASSERT_EQ(kit::JoypadCount(), 1);
  EXPECT_TRUE(LogContains(folders_.work() / "AppLog.txt", "Instance name: Virtual pad"));
  EXPECT_TRUE(LogContains(folders_.work() / "AppLog.txt", "Joypad 1 added"));
  Button(0, 0, true);
  EXPECT_EQ(Read(1), 0x10);
  EXPECT_EQ(GetPadState(0x1003), 0);
  EXPECT_EQ(GetPadState(3), 0);
  EXPECT_EQ(GetPadState(0x1001), 0x10);
}

struct ControlCase {
  const char* name;
  int axis;      // -1: none
  Sint16 value;
  int button;    // -1: none (0-based)
  Uint8 hat;
  PadState bits;
};

TEST_F(VirtualJoypadTest, EachControlAloneSetsItsBitsOrNone) {
  const ControlCase cases[] = {
      {"x full left", 0, -32768, -1, SDL_HAT_CENTERED, 0x2},
      {"x full right", 0, 32767, -1, SDL_HAT_CENTERED, 0x4},
      {"y full up", 1, -32768, -1, SDL_HAT_CENTERED, 0x8},
      {"y full down", 1, 32767, -1, SDL_HAT_CENTERED, 0x1},
      {"x inside the dead zone", 0, 8191, -1, SDL_HAT_CENTERED, 0},
      {"x on the dead zone's edge, left", 0, -8192, -1, SDL_HAT_CENTERED, 0},
      {"x just outside, right", 0, 8192, -1, SDL_HAT_CENTERED, 0x4},
      {"y just outside, up", 1, -8193, -1, SDL_HAT_CENTERED, 0x8},
      {"z alone", 2, -32768, -1, SDL_HAT_CENTERED, 0},
      {"rx alone", 3, 32767, -1, SDL_HAT_CENTERED, 0},
      {"rz alone", 5, 32767, -1, SDL_HAT_CENTERED, 0},
      {"hat alone", -1, 0, -1, SDL_HAT_LEFTUP, 0},
      {"button 2", -1, 0, 1, SDL_HAT_CENTERED, 0x20},
      {"button 3", -1, 0, 2, SDL_HAT_CENTERED, 0x40},
      {"button 24", -1, 0, 23, SDL_HAT_CENTERED, 0x8000000},
      {"button 25", -1, 0, 24, SDL_HAT_CENTERED, 0},
      {"button 32", -1, 0, 31, SDL_HAT_CENTERED, 0},
  };
  Attach("Virtual pad", 8);  // axes 6 and 7 are the sliders
  StartPlatform();
  ASSERT_EQ(kit::JoypadCount(), 1);
  for (const ControlCase& c : cases) {
    if (c.axis >= 0) Axis(0, c.axis, c.value);
    if (c.button >= 0) Button(0, c.button, true);
    SDL_JoystickSetVirtualHat(handles_[0], 0, c.hat);
    EXPECT_EQ(Read(1), c.bits) << c.name;
    if (c.axis >= 0) Axis(0, c.axis, 0);
    if (c.button >= 0) Button(0, c.button, false);
    SDL_JoystickSetVirtualHat(handles_[0], 0, SDL_HAT_CENTERED);
    EXPECT_EQ(Read(1), 0) << c.name << " released";
  }
  Axis(0, 6, 32767);  // slider
  EXPECT_EQ(Read(1), 0);
  const kit::JoypadRecord* record = kit::StoredJoypad(1);
  Axis(0, 0, 32767);
  Axis(0, 1, -32768);
  Read(1);
  EXPECT_EQ(record->state.x, 1000);
  EXPECT_EQ(record->state.y, -1000);
}

TEST_F(VirtualJoypadTest, NinePadsAttachedEightStoredInOrder) {
  for (int i = 1; i <= 9; ++i) Attach(("Virtual pad " + std::to_string(i)).c_str());
  StartPlatform();
  ASSERT_EQ(kit::JoypadCount(), 8);
  for (int n = 1; n <= 8; ++n) {
    EXPECT_TRUE(LogContains(folders_.work() / "AppLog.txt", "Instance name: Virtual pad " + std::to_string(n) + ","));
    Button(n - 1, n - 1, true);  // pad n holds button n
  }
  EXPECT_FALSE(LogContains(folders_.work() / "AppLog.txt", "Virtual pad 9"));
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Read(n), 0x10 << (n - 1)) << n;
  EXPECT_EQ(Read(9), 0);
}

TEST_F(VirtualJoypadTest, AJoypadWithoutAStickIsSkipped) {
  Attach("No stick", 0);
  Attach("One axis", 1);
  Attach("Stick");
  StartPlatform();
  EXPECT_EQ(kit::JoypadCount(), 1);
  EXPECT_TRUE(LogContains(folders_.work() / "AppLog.txt", "The joypad's X-axis setting failed"));
  EXPECT_TRUE(LogContains(folders_.work() / "AppLog.txt", "The joypad's Y-axis setting failed"));
  Button(2, 2, true);
  EXPECT_EQ(Read(1), 0x40);
}

// Pads plugged in and pulled out while the platform runs, as SDL reports
// them (device-added and device-removed events through the kit's pump).
TEST_F(VirtualJoypadTest, PadsAttachedAndDetachedWhileRunning) {
  StartPlatform();
  ASSERT_EQ(kit::JoypadCount(), 0);
  const auto log = folders_.work() / "AppLog.txt";

  // Attached after start: joypad 1.
  SDL_Joystick* first = Open(Attach("Pad A"));
  Axis(first, 0, -32768);
  Button(first, 1, true);
  EXPECT_EQ(Read(1), 0x2 | 0x20);
  EXPECT_EQ(kit::JoypadCount(), 1);
  EXPECT_TRUE(LogContains(log, "\tInstance name: Pad A,"));
  EXPECT_TRUE(LogContains(log, "\tJoypad 1 added"));

  // A second pad: joypad 2, joypad 1 unchanged.
  SDL_Joystick* second = Open(Attach("Pad B"));
  Button(second, 2, true);
  EXPECT_EQ(Read(2), 0x40);
  EXPECT_EQ(Read(1), 0x2 | 0x20);
  EXPECT_TRUE(LogContains(log, "\tJoypad 2 added"));

  // Detached while its stick and a button are held: released at once, on
  // the first pass after the removal, and its number kept.
  Detach(first);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(GetPadState(1), 0);
  EXPECT_EQ(GetPadState(0x1001), 0);
  EXPECT_EQ(Read(2), 0x40);
  EXPECT_EQ(kit::JoypadCount(), 2);
  EXPECT_TRUE(LogContains(log, "Joypad 1 removed; it reads as released until it is attached again"));

  // The same pad again (same name, same GUID): its old number.
  SDL_Joystick* again = Open(Attach("Pad A"));
  Axis(again, 1, 32767);
  EXPECT_EQ(Read(1), 0x1);
  EXPECT_EQ(Read(2), 0x40);
  EXPECT_EQ(kit::JoypadCount(), 2);
  EXPECT_TRUE(LogContains(log, "\tJoypad 1 attached again"));

  // Up to eight numbers; a ninth pad is never stored.
  for (int n = 3; n <= 8; ++n) Button(Open(Attach(("Pad " + std::to_string(n)).c_str())), n - 1, true);
  for (int n = 3; n <= 8; ++n) EXPECT_EQ(Read(n), 0x10 << (n - 1)) << n;
  Button(Open(Attach("Pad 9")), 0, true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(kit::JoypadCount(), 8);
  EXPECT_EQ(Read(9), 0);
  EXPECT_TRUE(LogContains(log, "\tAll eight joypad numbers are taken; the device is not used"));
  EXPECT_FALSE(LogContains(log, "Pad 9"));
  EXPECT_EQ(Read(1), 0x1);
}

// A flood of pads plugged in and pulled out with nothing pumped between: by
// the time the pump takes the arrivals, device indexes have moved on.
// Afterwards the joypads present are exactly the pads still attached.
TEST_F(VirtualJoypadTest, AFloodOfArrivalsAndRemovalsLeavesExactlyThePadsAttached) {
  StartPlatform();
  std::vector<SDL_Joystick*> attached;
  for (int i = 0; i < 24; ++i) {  // eight stay
    attached.push_back(Open(Attach(("Flood pad " + std::to_string(i % 10)).c_str())));
    if (i % 3 != 0) {  // two in three leave again at once, the newest or the oldest
      const std::size_t leaving = i % 2 == 0 ? attached.size() - 1 : 0;
      Detach(attached[leaving]);
      attached.erase(attached.begin() + static_cast<std::ptrdiff_t>(leaving));
    }
  }
  for (int i = 0; i < 40; ++i) ASSERT_EQ(ProcessMessage(), 0);
  std::vector<SDL_JoystickID> present;
  for (int n = 1; n <= kit::JoypadCount(); ++n) {
    if (kit::StoredJoypad(n)->present) present.push_back(kit::StoredJoypad(n)->system_id);
    EXPECT_EQ(GetPadState(n), 0) << n;
  }
  std::vector<SDL_JoystickID> expected;
  for (SDL_Joystick* pad : attached) expected.push_back(SDL_JoystickInstanceID(pad));
  std::sort(present.begin(), present.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_LE(kit::JoypadCount(), 8);
  EXPECT_EQ(present, expected);
}

TEST_F(VirtualJoypadTest, FocusLossReleasesTheJoypadsAndFocusTakesThemBack) {
  Attach("Virtual pad");
  StartPlatform();
  Button(0, 1, true);
  ASSERT_EQ(Read(1), 0x20);
  // Looked at through the device seam, where a read fails while the joypad
  // is not acquired: GetPadState would take it back on its own and hide
  // whether it was ever let go.
  kit::InputDevices& devices = *kit::DevicesInUse();
  const int device = kit::StoredJoypad(1)->device;
  kit::JoypadState state{};
  ASSERT_TRUE(devices.ReadJoypad(device, &state));

  // The window's focus events, through SDL's queue and the kit's pump.
  auto focus = [](Uint8 change) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = change;
    event.window.windowID = SDL_GetWindowID(kit::Window());
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ProcessMessage(), 0);
  };
  focus(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_FALSE(devices.ReadJoypad(device, &state)) << "the joypad is still held after the focus went";
  focus(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(devices.ReadJoypad(device, &state)) << "the focus came back without taking the joypad back";
  Button(0, 1, false);
  EXPECT_EQ(Read(1), 0);
}

// Many focus changes before the pump runs wait as one message, which
// carries the last state: the joypad is held or let go as that last change
// says, whatever came before it.
TEST_F(VirtualJoypadTest, FocusChangesMergeAndTheLastOneWins) {
  Attach("Virtual pad");
  StartPlatform();
  ASSERT_EQ(Read(1), 0);
  kit::InputDevices& devices = *kit::DevicesInUse();
  const int device = kit::StoredJoypad(1)->device;
  kit::JoypadState state{};
  auto focus_changes_waiting = [] {
    SDL_Event waiting[64];
    const int n = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    return static_cast<int>(std::count_if(waiting, waiting + std::max(n, 0), [](const SDL_Event& e) {
      return e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST;
    }));
  };
  auto change = [](int i) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = i % 2 == 0 ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
    event.window.windowID = SDL_GetWindowID(kit::Window());
    SDL_PushEvent(&event);  // 0 when merged into the one waiting
  };
  struct Case {
    const char* what;
    int changes;  // alternating, starting with the focus lost
    bool held;    // the joypad after the pump: odd counts end with the focus lost
  };
  const Case cases[] = {
      {"lost", 1, false},
      {"lost and back", 2, true},
      {"a hundred, ending back", 100, true},
      {"a hundred and one, ending lost", 101, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.changes; ++i) change(i);
    EXPECT_EQ(focus_changes_waiting(), 1);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(focus_changes_waiting(), 0);
    EXPECT_EQ(devices.ReadJoypad(device, &state), c.held);
    change(1);  // the focus back for the next case
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_TRUE(devices.ReadJoypad(device, &state));
  }
}

}  // namespace
