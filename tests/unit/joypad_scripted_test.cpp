// Joypads with the scripted backend: enumeration and its failure steps, the
// bits of a joypad state, the refresh rule and its retry path, re-acquiring
// and releasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/joypad.h"
#include "input/key_codes.h"
#include "input/pad_state.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "core/app_log.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/test_support.h"
#include "tests/support/scripted_input_fixture.h"

namespace {

using kit::JoypadStep;
using testing_support::LogContains;
using testing_support::LogLines;
using testing_support::TempDir;

using JoypadTest = ScriptedInputTest;

// The baseline for the bit cases: value-initialising zeroes the axes, sliders and buttons, and the
// hats are then set to kHatCentred explicitly. A case therefore differs from a resting joypad only
// in what its own setter touches.
kit::JoypadState Centred() {
  kit::JoypadState state{};
  for (auto& hat : state.hats) hat = kit::kHatCentred;
  return state;
}

// The setter is a plain function pointer, so the lambdas in the table cannot capture anything. The
// bits are compared as a whole word, so a case also fails when an extra bit is set.
struct BitsCase {
  const char* name;
  void (*set)(kit::JoypadState&);
  PadState bits;
};

// The stick uses the low four bits: y positive 0x1, x negative 0x2, x positive 0x4, y negative
// 0x8. Any deflection counts here, even 1, because JoypadBits applies no dead zone of its own.
// Button n, for n from 1 to 24, is 0x10 shifted left by n - 1: button 9 gives 0x10 << 8 = 0x1000
// and button 24 gives 0x10 << 23 = 0x8000000. Later buttons, z, the rotations, the sliders and the
// hat add nothing.
TEST(JoypadBits, EachPartOfTheStateSetsItsBitsOrNone) {
  const BitsCase cases[] = {
      {"centred", [](kit::JoypadState&) {}, 0},
      {"x negative", [](kit::JoypadState& s) { s.x = -1; }, 0x2},
      {"x positive", [](kit::JoypadState& s) { s.x = 1000; }, 0x4},
      {"y negative", [](kit::JoypadState& s) { s.y = -1000; }, 0x8},
      {"y positive", [](kit::JoypadState& s) { s.y = 1; }, 0x1},
      {"button 1", [](kit::JoypadState& s) { s.buttons[0] = 0x80; }, 0x10},
      {"button 2", [](kit::JoypadState& s) { s.buttons[1] = 0x80; }, 0x20},
      {"button 3", [](kit::JoypadState& s) { s.buttons[2] = 0x80; }, 0x40},
      {"button 9", [](kit::JoypadState& s) { s.buttons[8] = 0x80; }, 0x1000},
      {"button 24", [](kit::JoypadState& s) { s.buttons[23] = 0x80; }, 0x8000000},
      {"button 25", [](kit::JoypadState& s) { s.buttons[24] = 0x80; }, 0},
      {"button 32", [](kit::JoypadState& s) { s.buttons[31] = 0x80; }, 0},
      {"button byte without 0x80", [](kit::JoypadState& s) { s.buttons[0] = 0x7F; }, 0},
      {"z", [](kit::JoypadState& s) { s.z = -1000; }, 0},
      {"rx ry rz", [](kit::JoypadState& s) { s.rx = s.ry = s.rz = 1000; }, 0},
      {"sliders", [](kit::JoypadState& s) { s.sliders[0] = s.sliders[1] = 500; }, 0},
      {"hat", [](kit::JoypadState& s) { s.hats[0] = 27000; }, 0},
      {"stick and all buttons", [](kit::JoypadState& s) {
         s.x = -5;
         s.y = 5;
         // Sets the buttons past 24 as well. The expected 0x0FFFFFF0 covers bits 4 to 27 only, so
         // a button spilling into the top four bits would show.
         for (auto& b : s.buttons) b = 0x80;
       }, 0x0FFFFFF0 | 0x2 | 0x1},
  };
  for (const BitsCase& c : cases) {
    kit::JoypadState state = Centred();
    c.set(state);
    EXPECT_EQ(kit::JoypadBits(state), c.bits) << c.name;
  }
}

// The negative side reaches one step further than the positive, so a raw value of -v - 1 gives the
// negated result of v: 8191 and -8192 both give 0, 8192 gives 1 and -8193 gives -1, and 32767 and
// -32768 reach 1000 and -1000. A quarter of 32768 is 8192, which is where the first non-zero value
// appears.
TEST(StickScale, DeadZoneIsExactlyAQuarterAndFullDeflectionReadsTheRange) {
  const std::pair<int, int> cases[] = {
      {0, 0},          {1, 0},          {-1, 0},         {8191, 0},        {-8192, 0},
      {8192, 1},       {-8193, -1},     {32767, 1000},   {-32768, -1000},  {20479, 500},
      {-20480, -500},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(kit::ScaleStickAxis(raw, 1000, 2500), expected) << raw;
  // Monotonic from one end to the other.
  int previous = -1000;
  // Walks the whole signed 16-bit range; the counter is an int, so stepping past 32767 cannot
  // wrap. Since previous starts at -1000, the first comparison also checks the lower limit. The
  // ASSERT forms stop at the first bad value instead of reporting thousands.
  for (int raw = -32768; raw <= 32767; ++raw) {
    const int value = kit::ScaleStickAxis(raw, 1000, 2500);
    ASSERT_GE(value, previous) << raw;
    ASSERT_LE(value, 1000);
    previous = value;
  }
}

TEST_F(JoypadTest, UpToEightAreStoredInOrderAndLogged) {
  for (int i = 1; i <= 9; ++i) devices_->AddJoypad("pad " + std::to_string(i));
  Start();
  // Has to hold before the loop below, which dereferences StoredJoypad for numbers 1 to 8. Joypad
  // numbers count from 1 and backend devices from 0, hence n - 1.
  ASSERT_EQ(kit::JoypadCount(), 8);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(kit::StoredJoypad(n)->device, n - 1);
  EXPECT_EQ(kit::StoredJoypad(9), nullptr);
  EXPECT_EQ(devices_->joypad_calls(8, JoypadStep::kOpen), 0);  // the ninth is never opened
  EXPECT_TRUE(LogContains(Log(), "Instance name: pad 8, product name: Scripted product"));
  EXPECT_TRUE(LogContains(Log(), "Joypad 8 added"));
  EXPECT_FALSE(LogContains(Log(), "pad 9"));
  const auto lines = LogLines(Log());
  // Guards the fixed indices below, which go up to lines[5].
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "\tJoypad initialisation: start");
  EXPECT_EQ(lines[3], "\t\tInput device found");
  EXPECT_EQ(lines[4], "\t\tInstance name: pad 1, product name: Scripted product");
  EXPECT_EQ(lines[5], "\t\tJoypad 1 added");
  EXPECT_TRUE(LogContains(Log(), "\tJoypad initialisation ended normally"));
}

// One step of setting up a device and what its failure means. A skipped device is closed and uses
// up no number; otherwise the failure is ignored and the joypad is stored as usual. The logged
// text is only read for skipped cases, so it may be null in the others.
struct SetUpFailure {
  const char* name;
  JoypadStep step;
  bool skipped;
  const char* logged;  // null: nothing about it is logged
};

TEST_F(JoypadTest, ASetUpFailureSkipsTheDeviceOrIsIgnoredAtStartUpAndLater) {
  const SetUpFailure cases[] = {
      {"open", JoypadStep::kOpen, true, "The joypad device could not be obtained"},
      {"format", JoypadStep::kFormat, true, "Not a joypad, or its data format could not be set"},
      {"cooperative level", JoypadStep::kCooperativeLevel, true, "The joypad's cooperative level could not be set"},
      {"x range", JoypadStep::kRangeX, true, "The joypad's X-axis setting failed"},
      {"y range", JoypadStep::kRangeY, true, "The joypad's Y-axis setting failed"},
      {"x dead zone", JoypadStep::kDeadZoneX, true, "The joypad's X-axis dead zone could not be set"},
      {"y dead zone", JoypadStep::kDeadZoneY, true, "The joypad's Y-axis dead zone could not be set"},
      {"notification", JoypadStep::kNotification, true, "Joypad event set-up failed"},
      {"z range", JoypadStep::kRangeZ, false, nullptr},
      {"rz range", JoypadStep::kRangeRz, false, nullptr},
      {"z dead zone", JoypadStep::kDeadZoneZ, false, nullptr},
      {"rz dead zone", JoypadStep::kDeadZoneRz, false, nullptr},
      {"effects", JoypadStep::kEffects, false, nullptr},
      {"first acquire", JoypadStep::kAcquire, false, nullptr},
  };
  // Runs the whole table twice, since a device can be set up by InitInput or by an attach notice,
  // and both must treat a failing step alike.
  for (const bool late : {false, true}) {
    for (const SetUpFailure& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (late ? ", attached later" : ", at start-up"));
      // A new log directory and a new backend per case keep messages and call counts of earlier
      // cases from satisfying the checks. The log is started before InitInput so that start-up
      // lines land in it.
      TempDir log_dir;
      ASSERT_TRUE(kit::LogStart(log_dir.path().string()));
      devices_ = kit::UseScriptedDevices();
      if (late) {
      ASSERT_EQ(kit::InitInput(), 0);
    }
      devices_->AddJoypad("failing");
      // The failure must be in place before the module sees the device. That is why the late case
      // uses AddJoypad and sends the attach notice by hand, whereas PlugJoypad would announce the
      // device at once. The count of 1 makes the step fail a single time, leaving the good device
      // unaffected.
      devices_->FailJoypad(0, c.step, 1);
      if (late) {
        kit::TakeInputNotice({kit::InputNoticeKind::kJoypadAttached, 0});
        devices_->PlugJoypad("good");
      } else {
        devices_->AddJoypad("good");
        ASSERT_EQ(kit::InitInput(), 0);
      }
      if (c.skipped) {
        ASSERT_EQ(kit::JoypadCount(), 1);
        EXPECT_EQ(kit::StoredJoypad(1)->device, 1);  // the next device takes number 1
        EXPECT_FALSE(devices_->joypad_open(0));
        // Set-up messages are nested one tab deeper at start-up than after a later attachment.
        EXPECT_TRUE(LogContains(log_dir / "AppLog.txt", std::string(late ? "\t" : "\t\t") + c.logged));
        EXPECT_TRUE(LogContains(log_dir / "AppLog.txt", "Joypad 1 added"));
        EXPECT_FALSE(LogContains(log_dir / "AppLog.txt", "Joypad 2 added"));
      } else {
        EXPECT_EQ(kit::JoypadCount(), 2);
        EXPECT_TRUE(LogContains(log_dir / "AppLog.txt", "Joypad 2 added"));
      }
      // Input has to be ended before the next round, so that its InitInput enumerates the new
      // backend from scratch.
      kit::EndInput();
    }
  }
}

// The low part of the argument picks the joypad, and 0x1000 adds the keyboard. A number with no
// joypad contributes 0, not an error, so 0x1003 with two joypads yields the keyboard alone.
TEST_F(JoypadTest, OnlyTheJoypadAskedForIsRead) {
  devices_->AddJoypad();
  devices_->AddJoypad();
  Start();
  devices_->SetJoypadButton(0, 3, true);
  devices_->SetJoypadAxes(1, -1000, 0);
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(1), 0x40);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), 1);
  EXPECT_EQ(devices_->joypad_calls(1, JoypadStep::kRead), 0);
  EXPECT_EQ(GetPadState(2), 0x2);
  EXPECT_EQ(GetPadState(3), 0);       // no third joypad
  EXPECT_EQ(GetPadState(0x1003), 0);  // the keyboard alone, nothing held
  devices_->SetKey(kKeyLeft, true);
  devices_->SetJoypadAxes(0, 1000, 0);
  // The sources are ORed: left key 0x2, stick to the right 0x4 and button 3 0x40. Opposite
  // directions are both reported and do not cancel out.
  EXPECT_EQ(GetPadState(0x1001), 0x2 | 0x4 | 0x40);
  EXPECT_EQ(GetPadState(0x1003), 0x2);
}

// A joypad is read when the clock has moved on since its last read or when it has signalled a
// change. Asking with the keyboard flag shares the same stored state, so the three calls here cost
// one read.
TEST_F(JoypadTest, OneReadPerTickUnlessTheJoypadSignals) {
  devices_->AddJoypad();
  Start();
  devices_->AdvanceClock(1);
  GetPadState(1);
  GetPadState(1);
  GetPadState(0x1001);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), 1);
  devices_->SetJoypadButton(0, 2, true);  // signals within the tick
  EXPECT_EQ(GetPadState(1), 0x20);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), 2);
  // The read above used up the signal, so this call is answered from the stored state.
  EXPECT_EQ(GetPadState(1), 0x20);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), 2);
  devices_->AdvanceClock(1);
  GetPadState(1);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), 3);
}

TEST_F(JoypadTest, AFailedReadReacquiresAndReadsAgain) {
  devices_->AddJoypad();
  Start();
  // Start-up already acquires the joypad, so the check below compares against this count and not
  // against zero.
  const int acquires = devices_->joypad_calls(0, JoypadStep::kAcquire);
  devices_->SetJoypadButton(0, 1, true);
  devices_->FailJoypad(0, JoypadStep::kRead, 1);
  devices_->AdvanceClock(1);
  // The sequence within one call is a failed read, an acquire and a second read that succeeds, so
  // the caller gets the fresh button and never notices the failure.
  EXPECT_EQ(GetPadState(1), 0x10);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), 2);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kAcquire), acquires + 1);
}

TEST_F(JoypadTest, AFailingJoypadKeepsItsLastStateAndIsRetriedOncePerTick) {
  devices_->AddJoypad();
  Start();
  devices_->SetJoypadButton(0, 3, true);
  devices_->SetJoypadAxes(0, 0, -1000);
  devices_->AdvanceClock(1);
  ASSERT_EQ(GetPadState(1), 0x40 | 0x8);
  // Without a count the step keeps failing until SucceedJoypad is called. The releases that follow
  // are therefore real on the device but cannot reach the module yet.
  devices_->FailJoypad(0, JoypadStep::kRead);
  devices_->SetJoypadButton(0, 3, false);
  devices_->SetJoypadAxes(0, 0, 0);
  devices_->AdvanceClock(1);
  const int reads = devices_->joypad_calls(0, JoypadStep::kRead);
  EXPECT_EQ(GetPadState(1), 0x40 | 0x8);
  // Two reads: the first fails, the acquire succeeds, and the read after it fails too. The old
  // bits 0x40 and 0x8 stay in place.
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), reads + 2);
  EXPECT_EQ(GetPadState(0x1001), 0x40 | 0x8);  // same tick, change reset: no retry
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), reads + 2);
  devices_->FailJoypad(0, JoypadStep::kAcquire);
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(1), 0x40 | 0x8);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kRead), reads + 3);  // acquire failed: no second read
  devices_->SucceedJoypad(0, JoypadStep::kRead);
  devices_->SucceedJoypad(0, JoypadStep::kAcquire);
  devices_->AdvanceClock(1);
  // The first successful read brings in the releases made while the device was failing.
  EXPECT_EQ(GetPadState(1), 0);
}

// How the system lets the module know a joypad left: by a removal notice,
// or not at all before the next read finds the device gone.
struct Leaving {
  const char* name;
  bool notice;
};

TEST_F(JoypadTest, AJoypadThatLeavesReadsAsReleasedAndKeepsItsNumber) {
  for (const Leaving& c : {Leaving{"removal notice", true}, Leaving{"a read finds it gone", false}}) {
    SCOPED_TRACE(c.name);
    TempDir log_dir;
    ASSERT_TRUE(kit::LogStart(log_dir.path().string()));
    devices_ = kit::UseScriptedDevices();
    devices_->AddJoypad("first");
    devices_->AddJoypad("second");
    ASSERT_EQ(kit::InitInput(), 0);
    devices_->SetJoypadButton(0, 24, true);
    devices_->SetJoypadAxes(0, 1000, 0);
    devices_->SetJoypadButton(1, 2, true);
    devices_->AdvanceClock(1);
    ASSERT_EQ(GetPadState(1), 0x8000000 | 0x4);
    if (c.notice) {
      // UnplugJoypad also delivers the removal notice, while DetachJoypad in the other branch only
      // takes the device away. There the clock must advance, because it is the next read that
      // finds the device gone.
      devices_->UnplugJoypad(0);
      // Within the same tick, with nothing signalled: the removal alone lets go.
      EXPECT_EQ(GetPadState(1), 0);
    } else {
      devices_->DetachJoypad(0);
      devices_->AdvanceClock(1);
      EXPECT_EQ(GetPadState(1), 0);
    }
    EXPECT_EQ(GetPadState(0x1001), 0);
    devices_->SetKey(kKeyLeft, true);
    EXPECT_EQ(GetPadState(0x1001), 0x2);  // the keyboard is not held up by it
    // The count covers numbers given out, not devices connected. The entry stays with present
    // cleared, which is what keeps the numbers of later joypads from shifting.
    EXPECT_EQ(kit::JoypadCount(), 2);
    EXPECT_FALSE(kit::StoredJoypad(1)->present);
    EXPECT_FALSE(devices_->joypad_open(0));
    EXPECT_EQ(GetPadState(2), 0x20);  // joypad 2 stays joypad 2
    devices_->AdvanceClock(1);
    EXPECT_EQ(GetPadState(1), 0);
    EXPECT_TRUE(LogContains(log_dir / "AppLog.txt", "Joypad 1 removed; it reads as released until it is attached again"));
    kit::EndInput();
  }
}

TEST_F(JoypadTest, ALaterJoypadTakesTheNextNumberAndOneComingBackItsOwn) {
  devices_->AddJoypad("A");
  Start();
  const int b = devices_->PlugJoypad("B");
  EXPECT_EQ(kit::JoypadCount(), 2);
  devices_->SetJoypadButton(b, 3, true);
  EXPECT_EQ(GetPadState(2), 0x40);
  devices_->UnplugJoypad(0);
  const int c = devices_->PlugJoypad("C");  // A's number stays A's
  devices_->SetJoypadButton(c, 2, true);
  EXPECT_EQ(GetPadState(3), 0x20);
  EXPECT_EQ(GetPadState(1), 0);
  // The second argument is the identity the module matches on, and the name plays no part: "A,
  // back" regains number 1 although its name and device index are new.
  const int a_again = devices_->PlugJoypad("A, back", "A");  // the same identity, a new attachment
  devices_->SetJoypadAxes(a_again, 0, -1000);
  EXPECT_EQ(GetPadState(1), 0x8);
  EXPECT_EQ(kit::StoredJoypad(1)->device, a_again);
  EXPECT_EQ(GetPadState(2), 0x40);
  EXPECT_EQ(GetPadState(3), 0x20);
  EXPECT_EQ(kit::JoypadCount(), 3);
  // An arrival notice for devices already known changes nothing.
  kit::TakeInputNotice({kit::InputNoticeKind::kJoypadAttached, 0});
  EXPECT_EQ(kit::JoypadCount(), 3);

  std::vector<std::string> late;
  const auto lines = LogLines(Log());
  // Compares everything logged from the end of start-up onwards, so the repeated attach notice is
  // also shown to log nothing. If the marker line were absent, late would stay empty and the
  // comparison would fail.
  for (auto it = std::find(lines.begin(), lines.end(), "\tInput initialisation ended normally"); it != lines.end(); ++it) {
    late.push_back(*it);
  }
  const std::vector<std::string> expected = {
      "\tInput initialisation ended normally",
      "Input device attached",
      "\tInstance name: B, product name: Scripted product",
      "\tJoypad 2 added",
      "Joypad 1 removed; it reads as released until it is attached again",
      "Input device attached",
      "\tInstance name: C, product name: Scripted product",
      "\tJoypad 3 added",
      "Input device attached",
      "\tInstance name: A, back, product name: Scripted product",
      "\tJoypad 1 attached again",
  };
  EXPECT_EQ(late, expected);
}

TEST_F(JoypadTest, ANinthIsNeverStoredButOneOfTheEightComesBack) {
  for (int i = 1; i <= 7; ++i) devices_->AddJoypad("pad " + std::to_string(i));
  Start();
  devices_->PlugJoypad("pad 8");
  EXPECT_EQ(kit::JoypadCount(), 8);
  const int ninth = devices_->PlugJoypad("pad 9");
  EXPECT_EQ(kit::JoypadCount(), 8);
  EXPECT_EQ(devices_->joypad_calls(ninth, JoypadStep::kOpen), 0);
  EXPECT_TRUE(LogContains(Log(), "\tAll eight joypad numbers are taken; the device is not used"));
  // Device 2 holds number 3. Its number stays reserved, so the stranger is turned away without
  // being opened even though only seven joypads are connected.
  devices_->UnplugJoypad(2);
  const int stranger = devices_->PlugJoypad("pad 10");  // number 3 is kept for pad 3
  EXPECT_EQ(devices_->joypad_calls(stranger, JoypadStep::kOpen), 0);
  const int back = devices_->PlugJoypad("pad 3");
  devices_->SetJoypadButton(back, 1, true);
  EXPECT_EQ(GetPadState(3), 0x10);
  EXPECT_EQ(kit::JoypadCount(), 8);
  EXPECT_TRUE(LogContains(Log(), "\tJoypad 3 attached again"));
}

TEST_F(JoypadTest, ReacquireTakesBackEveryJoypadAndTheKeyboard) {
  devices_->AddJoypad();
  devices_->AddJoypad();
  Start();
  const int keyboard = devices_->calls(kit::DeviceStep::kAcquireKeyboard);
  const int pad0 = devices_->joypad_calls(0, JoypadStep::kAcquire);
  const int pad1 = devices_->joypad_calls(1, JoypadStep::kAcquire);
  // Reacquiring does not depend on a failed read: one call acquires the keyboard and both joypads
  // again, checked as differences from the counts after start-up.
  kit::ReacquireInput();
  EXPECT_EQ(devices_->calls(kit::DeviceStep::kAcquireKeyboard), keyboard + 1);
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kAcquire), pad0 + 1);
  EXPECT_EQ(devices_->joypad_calls(1, JoypadStep::kAcquire), pad1 + 1);
  EXPECT_TRUE(devices_->joypad_acquired(0));
  kit::EndInput();
  kit::ReacquireInput();  // not started: nothing
  EXPECT_EQ(devices_->joypad_calls(0, JoypadStep::kAcquire), pad0 + 1);
}

TEST_F(JoypadTest, EndInputReleasesEveryJoypad) {
  devices_->AddJoypad();
  devices_->AddJoypad();
  Start();
  // Confirms first that there is something to release, otherwise the checks after EndInput could
  // pass without it doing anything.
  ASSERT_TRUE(devices_->joypad_open(0));
  ASSERT_TRUE(devices_->joypad_notification(1));
  kit::EndInput();
  for (int pad = 0; pad < 2; ++pad) {
    EXPECT_FALSE(devices_->joypad_open(pad));
    EXPECT_FALSE(devices_->joypad_acquired(pad));
    EXPECT_FALSE(devices_->joypad_notification(pad));
  }
  EXPECT_EQ(kit::JoypadCount(), 0);
  // Input that is not started answers -1, unlike the 0 given for a joypad number that does not
  // exist.
  EXPECT_EQ(GetPadState(1), -1);  // only InitPlatform starts input again
  EXPECT_FALSE(kit::InputStarted());
}

}  // namespace
