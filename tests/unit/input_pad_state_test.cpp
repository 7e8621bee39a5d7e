// The keyboard side of the pad state with the scripted backend and no
// platform: the PadState table, the sources, the key tables, the refresh
// rules and every failure row of the input start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "input/joypad.h"
#include "input/key_codes.h"
#include "input/sdl_key_codes.h"
#include "input/pad_state.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "core/app_log.h"
#include "core/refusals.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/test_support.h"
#include "tests/support/scripted_input_fixture.h"

namespace {

using testing_support::LogContains;
using testing_support::LogLines;
using testing_support::TempDir;

// Shared ground of the input tests: keys are put into the scripted backend through `devices_` and
// read back through GetPadState, CheckKey or RefreshKeyState. Nothing is started here, since
// several tests need input left unstarted or a failure armed first, so each test starts it when it
// is ready.
class InputTest : public ScriptedInputTest {
 protected:
  // Presses exactly `keys` and moves the clock on.
  void Hold(const std::vector<int>& keys) {
    // All 256 codes are released first, so nothing from an earlier Hold stays down. The tests that
    // loop over rows compare the whole mask and would otherwise see the previous key's bit as
    // well.
    for (int code = 0; code < 256; ++code) devices_->SetKey(code, false);
    for (int code : keys) devices_->SetKey(code, true);
    // A new tick makes the next query read the keyboard again even where no change is signalled.
    // Within one tick an unchanged keyboard is answered from the table already read.
    devices_->AdvanceClock(1);
  }
};

// The pad state's rows, written out here rather than taken from the module.
struct Row {
  // The exact mask GetPadState must give when one of `keys` is held and nothing else is.
  int bit;
  // Key codes that each set the bit by themselves. They are alternatives, not a chord.
  std::vector<int> keys;
};
// Fourteen rows, one bit each from 0x1 to 0x2000, so all of them together give 0x3FFF. The first
// four rows have two keys each and the rest one, which makes 18 mapped codes. A change to the pad
// mapping has to be made here by hand as well, otherwise the tests that walk these rows fail.
const std::vector<Row> kRows = {
    {0x1, {0xD0, 0x50}}, {0x2, {0xCB, 0x4B}}, {0x4, {0xCD, 0x4D}}, {0x8, {0xC8, 0x48}},
    {0x10, {0x2C}},      {0x20, {0x2D}},      {0x40, {0x2E}},      {0x80, {0x1E}},
    {0x100, {0x1F}},     {0x200, {0x20}},     {0x400, {0x10}},     {0x800, {0x11}},
    {0x1000, {0x01}},    {0x2000, {0x39}},
};

// The mask is compared for equality rather than tested for one bit, so a key that sets its own bit
// and another one fails too.
TEST_F(InputTest, EveryRowIsSetByEachOfItsKeysAlone) {
  Start();
  for (const Row& row : kRows) {
    for (int code : row.keys) {
      Hold({code});
      EXPECT_EQ(GetPadState(0x1000), row.bit) << "key 0x" << std::hex << code;
      // Asked in the same tick, so this is answered from the table the line above refreshed: the
      // pad mask and the single key must agree on one reading.
      EXPECT_EQ(CheckKey(code), 1);
    }
  }
}

// The complement of the row test: the 256 codes less the 18 mapped ones leave 238, code 0 among
// them, and each must give an empty mask. Together the two tests pin the mapping of every code in
// the table.
TEST_F(InputTest, NoOtherKeySetsABit) {
  Start();
  std::vector<int> mapped;
  // Flattens the rows into one list of codes, both keys of the two-key rows included.
  for (const Row& row : kRows) mapped.insert(mapped.end(), row.keys.begin(), row.keys.end());
  for (int code = 0; code < 256; ++code) {
    if (std::find(mapped.begin(), mapped.end(), code) != mapped.end()) continue;
    Hold({code});
    EXPECT_EQ(GetPadState(0x1000), 0) << "key 0x" << std::hex << code;
  }
}

// One set of keys held together, the source passed to GetPadState and the whole mask expected
// back.
struct Combination {
  const char* name;
  std::vector<int> keys;
  int source;
  int mask;
};

// Bit 0x1000 of the source asks for the keyboard, and the low part names a joypad, which adds
// nothing when absent. So 0x1001 with Z held gives 0x10 from the keyboard alone, while 1 gives 0.
// The source -1 has every bit set, 0x1000 included, and still reads the keyboard; 0x2000 lacks
// that bit and gives 0.
TEST_F(InputTest, CombinationsAndSources) {
  const Combination cases[] = {
      {"left and right", {kKeyLeft, kKeyRight}, 0x1000, 0x6},
      {"up and keypad 8", {kKeyUp, kKeyNumpad8}, 0x1000, 0x8},
      {"escape", {kKeyEscape}, 0x1000, 0x1000},
      {"X throws", {kKeyX}, 0x1001, 0x20},
      {"C jumps", {kKeyC}, 0x1001, 0x40},
      {"all rows", {0xD0, 0xCB, 0xCD, 0xC8, 0x2C, 0x2D, 0x2E, 0x1E, 0x1F, 0x20, 0x10, 0x11, 0x01, 0x39}, 0x1000,
       0x3FFF},
      {"keyboard with absent joypad 1", {kKeyZ}, 0x1001, 0x10},
      {"keyboard with absent joypad 8", {kKeyZ}, 0x1008, 0x10},
      {"keyboard alone", {kKeyZ}, 0x1000, 0x10},
      {"no source", {kKeyZ}, 0, 0},
      {"absent joypad 1 alone", {kKeyZ}, 1, 0},
      {"absent joypad 9", {kKeyZ}, 9, 0},
      {"-1: the keyboard bit and no joypad number", {kKeyZ}, -1, 0x10},
      {"0x2000: no keyboard bit, no stored joypad", {kKeyZ}, 0x2000, 0},
  };
  Start();
  for (const Combination& c : cases) {
    Hold(c.keys);
    EXPECT_EQ(GetPadState(c.source), c.mask) << c.name;
  }
  // The value 0x1000 has two meanings here. In the argument it selects the keyboard, and in the
  // result it is the bit of the Escape row. Escape must show both as that bit and as key code 1.
  Hold({kKeyEscape});
  EXPECT_EQ(CheckKey(1), 1);
  EXPECT_NE(GetPadState(0x1001) & 0x1000, 0);
}

// The three bytes sit around the limit: 0x7F has every bit except 0x80 and counts as released,
// 0x80 is the plain held value, and 0x81 is held with another bit set. Only X and C therefore
// reach the mask, 0x20 | 0x40.
TEST_F(InputTest, OnlyBit0x80MeansHeld) {
  Start();
  devices_->SetDeviceKeyByte(kKeyZ, 0x7F);
  devices_->SetDeviceKeyByte(kKeyX, 0x80);
  devices_->SetDeviceKeyByte(kKeyC, 0x81);
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(0x1000), 0x20 | 0x40);
  EXPECT_EQ(CheckKey(kKeyZ), 0);
  // The answer is 1 and not the stored byte 0x81, so callers may compare it with 1.
  EXPECT_EQ(CheckKey(kKeyC), 1);
}

// With a keyboard device the two Enter keys have separate codes and stay apart. The window state
// cannot tell them apart: there one Enter sets both codes, as the test without a device shows.
TEST_F(InputTest, KeypadEnterIsAnsweredFromTheDevice) {
  Start();
  Hold({kKeyNumpadEnter});
  EXPECT_EQ(CheckKey(kKeyNumpadEnter), 1);
  EXPECT_EQ(CheckKey(kKeyReturn), 0);
}

// The table holds codes 0 to 255, so -1 and 256 are the nearest values outside it and 0x7FFFFFFF
// is a distant one. They answer 0, not held; the answer -1 is kept for input that is not started.
TEST_F(InputTest, CodesOutsideTheTableAreNotHeld) {
  Start();
  Hold({kKeyZ});
  EXPECT_EQ(CheckKey(-1), 0);
  EXPECT_EQ(CheckKey(256), 0);
  EXPECT_EQ(CheckKey(0x7FFFFFFF), 0);
}

// --- the refresh rule -----------------------------------------------------------------

TEST_F(InputTest, OneReadPerTickWithoutChange) {
  Start();
  // Counted after the start, so that only the reads made below enter the comparison.
  const int reads = devices_->keyboard_reads();
  devices_->AdvanceClock(1);
  GetPadState(0x1001);
  GetPadState(0x1001);
  CheckKey(1);
  // The result 0 means the table was not refreshed. Here that is because this tick has been read
  // already and no change is signalled; a refresh that fails gives 0 too.
  EXPECT_EQ(kit::RefreshKeyState(), 0);
  EXPECT_EQ(devices_->keyboard_reads(), reads + 1);
  devices_->AdvanceClock(1);
  GetPadState(0x1001);
  EXPECT_EQ(devices_->keyboard_reads(), reads + 2);
}

// A read is due when the clock has moved or when the device signals a change. Here the clock
// stands still, so only the signal can cause the read. That read clears the signal, which is why
// the second query in the same tick costs nothing more.
TEST_F(InputTest, AChangeWithinTheTickForcesARead) {
  Start();
  GetPadState(0x1000);
  const int reads = devices_->keyboard_reads();
  devices_->SetKey(kKeyX, true);  // same tick
  EXPECT_TRUE(devices_->keyboard_change_signalled());
  EXPECT_EQ(GetPadState(0x1000), 0x20);
  EXPECT_EQ(devices_->keyboard_reads(), reads + 1);
  EXPECT_FALSE(devices_->keyboard_change_signalled());
  EXPECT_EQ(GetPadState(0x1000), 0x20);
  EXPECT_EQ(devices_->keyboard_reads(), reads + 1);
}

// A read can fail when the keyboard has been lost, so the refresh acquires it again and tries one
// more time. The counters include failed attempts: one failed read, one acquire and one good read
// give reads + 2 and acquires + 1.
TEST_F(InputTest, AFailedReadReacquiresAndReadsOnceMore) {
  Start();
  Hold({kKeyZ});
  EXPECT_EQ(GetPadState(0x1000), 0x10);
  const int acquires = devices_->calls(kit::DeviceStep::kAcquireKeyboard);
  const int reads = devices_->keyboard_reads();
  devices_->Fail(kit::DeviceStep::kReadKeyboard, 1);
  Hold({kKeyX});
  // The result is 1 because the second read succeeded; the caller does not learn of the first
  // failure.
  EXPECT_EQ(kit::RefreshKeyState(), 1);
  EXPECT_EQ(devices_->keyboard_reads(), reads + 2);
  EXPECT_EQ(devices_->calls(kit::DeviceStep::kAcquireKeyboard), acquires + 1);
  // Still the same tick, so this comes from the table the retry filled: X is there and the Z of
  // the earlier tick is gone.
  EXPECT_EQ(GetPadState(0x1000), 0x20);
}

// One way for both attempts of a refresh to come to nothing, with the number of device calls it
// should cost.
struct RefreshFailure {
  const char* name;
  // How many reads in a row fail. With 1 the retry would succeed if it were reached; with 2 the
  // retry fails as well.
  int read_failures;
  bool acquire_fails;
  int reads;     // device reads the refresh makes
  int acquires;  // acquire attempts it makes
};

// When the acquire fails there is no second read, which makes 1 read and 1 acquire. When the
// acquire works but the second read fails it is 2 reads and 1 acquire. In both cases the old keys
// and the old refresh time must remain, because a recorded time would keep the same tick from
// being read again.
TEST_F(InputTest, AFailingRefreshKeepsTheTableAndTheClock) {
  const RefreshFailure cases[] = {
      {"acquire fails", 1, true, 1, 1},
      {"second read fails", 2, false, 2, 1},
  };
  Start();
  for (const RefreshFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Hold({kKeyZ});
    ASSERT_EQ(GetPadState(0x1000), 0x10);
    // Taken after a successful read, so it is the time of that read, one tick before the failing
    // refresh.
    const std::uint32_t last = kit::CurrentKeyStateTable().last_refresh;
    const int reads = devices_->keyboard_reads();
    const int acquires = devices_->calls(kit::DeviceStep::kAcquireKeyboard);
    devices_->Fail(kit::DeviceStep::kReadKeyboard, c.read_failures);
    if (c.acquire_fails) devices_->Fail(kit::DeviceStep::kAcquireKeyboard, 1);
    // The real keyboard state now differs from the table, Z up and X down. A table overwritten by
    // the failed refresh would give 0x20 or 0 below instead of 0x10.
    devices_->SetKey(kKeyZ, false);
    devices_->SetKey(kKeyX, true);
    devices_->AdvanceClock(1);
    EXPECT_EQ(kit::RefreshKeyState(), 0);
    EXPECT_EQ(devices_->keyboard_reads(), reads + c.reads);
    EXPECT_EQ(devices_->calls(kit::DeviceStep::kAcquireKeyboard), acquires + c.acquires);
    EXPECT_EQ(kit::CurrentKeyStateTable().last_refresh, last);
    // The bits are worked out from the table directly. GetPadState would refresh first, and since
    // the armed failures are used up by now, that refresh would succeed and hide what the failed
    // one left behind.
    EXPECT_EQ(kit::KeyboardBits(kit::CurrentKeyStateTable().keys), 0x10);
    // The change stays signalled and the clock unrecorded: the next call,
    // in the same tick, reads again and succeeds.
    EXPECT_TRUE(devices_->keyboard_change_signalled());
    EXPECT_EQ(GetPadState(0x1000), 0x20);
    EXPECT_EQ(kit::CurrentKeyStateTable().last_refresh, devices_->Clock());
  }
}

// --- start-up and shut-down ----------------------------------------------------------

TEST_F(InputTest, StartUpAndShutDownLogTheirSteps) {
  Start();
  EXPECT_TRUE(kit::InputStarted());
  EXPECT_EQ(kit::InitInput(), 0);  // already started: nothing happens
  // Still one creation after the second InitInput, so the repeated call did not build a second
  // service.
  EXPECT_EQ(devices_->calls(kit::DeviceStep::kCreateService), 1);
  EXPECT_TRUE(devices_->keyboard_acquired());
  EXPECT_TRUE(devices_->keyboard_notification());
  kit::EndInput();
  EXPECT_FALSE(kit::InputStarted());
  EXPECT_FALSE(devices_->service_held());
  EXPECT_FALSE(devices_->keyboard_held());
  EXPECT_FALSE(devices_->mouse_held());
  // The whole log is compared, in order and with its leading tabs. The second InitInput must
  // therefore add no line, and a reworded, added or moved message in the start-up has to be
  // changed here too.
  const std::vector<std::string> expected = {
      "Input initialisation: start",
      "\tInput service obtained and initialised",
      "\tJoypad initialisation: start",
      "\tJoypad initialisation ended normally",
      "\tMouse initialisation succeeded",
      "\tKeyboard initialisation succeeded",
      "\tInput initialisation ended normally",
      "Input shut down",
  };
  EXPECT_EQ(LogLines(Log()), expected);
}

// Only InitPlatform starts input: before it, the reads answer -1, start
// nothing and read nothing, and say so in the log (where one is open).
TEST_F(InputTest, ReadsBeforeTheStartAnswerMinusOneAndStartNothing) {
  kit::LogRefusalCounts();  // earlier tests' refusals: this one's are logged
  // The key is down before anything is asked, so a query that did read the keyboard would answer 1
  // or a mask and could not pass for a refusal.
  devices_->SetKey(kKeyZ, true);
  EXPECT_EQ(GetPadState(0x1000), -1);
  EXPECT_EQ(CheckKey(kKeyZ), -1);
  EXPECT_FALSE(kit::InputStarted());
  EXPECT_EQ(devices_->keyboard_reads(), 0);
  for (const char* operation : {"GetPadState", "CheckKey"}) {
    EXPECT_TRUE(testing_support::LogContains(Log(), std::string(operation) +
                                                        " was called while the platform is not started"))
        << operation;
  }
  // The same key, held since before the start, is seen by the first read afterwards: the refused
  // calls left nothing that blocks later ones.
  Start();
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(0x1000), 0x10);
}

// A start-up step that fails without ending the process, and what InitInput then returns and logs.
struct StartFailure {
  const char* name;
  kit::DeviceStep step;
  // How many calls of the step in a row fail. It matters for the acquire, where one failure is
  // tolerated and two are fatal.
  int times;
  int result;          // InitInput's result
  const char* logged;  // a line the log must hold
};

// The results fall into three groups: -1 when there is no usable service and input stays
// unstarted, 0 when the failure is tolerated, and 1 when the keyboard notification fails but input
// runs without it. Failures that end the process are in the table of InputFatalTest.
TEST_F(InputTest, StartUpFailuresThatReturn) {
  const StartFailure cases[] = {
      {"service not obtained", kit::DeviceStep::kCreateService, 1, -1, "The input service could not be obtained"},
      {"service not initialised", kit::DeviceStep::kInitializeService, 1, -1,
       "The input service could not be initialised"},
      {"buffer size", kit::DeviceStep::kKeyboardBufferSize, 1, 0,
       "The keyboard buffer size property could not be set"},
      {"notification", kit::DeviceStep::kKeyboardNotification, 1, 1, "Keyboard event set-up failed"},
      {"first acquire", kit::DeviceStep::kAcquireKeyboard, 1, 0, "Input initialisation ended normally"},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend for each case, so that no armed failure, held device or call count carries
    // over from the one before.
    devices_ = kit::UseScriptedDevices();
    devices_->Fail(c.step, c.times);
    EXPECT_EQ(kit::InitInput(), c.result);
    // Both 0 and 1 count as started; a caller that takes any non-zero result for failure would be
    // wrong about the missing notification.
    EXPECT_EQ(kit::InputStarted(), c.result != -1);
    EXPECT_TRUE(LogContains(Log(), c.logged));
    kit::EndInput();
  }
  // A service that could not be initialised is released again.
  EXPECT_FALSE(devices_->service_held());
}

// When the notification fails, InitInput returns 1 before the keyboard is acquired, and neither
// closing success line is logged. Input still works, but a key pressed within a tick already read
// shows up only after the clock moves: X is absent at first and then joins Z, 0x10 | 0x20 = 0x30.
TEST_F(InputTest, WithoutNotificationTheKeyboardIsReadOnlyWhenTheClockMoves) {
  devices_->Fail(kit::DeviceStep::kKeyboardNotification, 1);
  ASSERT_EQ(kit::InitInput(), 1);
  EXPECT_FALSE(devices_->keyboard_acquired());
  EXPECT_FALSE(LogContains(Log(), "Keyboard initialisation succeeded"));
  EXPECT_FALSE(LogContains(Log(), "Input initialisation ended normally"));
  devices_->SetKey(kKeyZ, true);
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(0x1000), 0x10);  // the first refresh acquires the keyboard
  EXPECT_TRUE(devices_->keyboard_acquired());
  // Counted after the first refresh, whose own reads and acquire are not the subject of the check
  // that follows.
  const int reads = devices_->keyboard_reads();
  devices_->SetKey(kKeyX, true);  // nothing is signalled
  EXPECT_EQ(GetPadState(0x1000), 0x10);
  EXPECT_EQ(devices_->keyboard_reads(), reads);
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(0x1000), 0x30);
}

// A start-up step whose failure ends the process, with the message expected after "Fatal: ".
struct FatalCase {
  const char* name;
  kit::DeviceStep step;
  int times;
  const char* logged;
  // GoogleTest finds this by argument-dependent lookup and prints the case by its name. Without it
  // the parameter would be shown as raw bytes.
  friend void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }
};

// InputTest already brings in the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second base.
class InputFatalTest : public InputTest, public ::testing::WithParamInterface<FatalCase> {};

// The process exits with -1, of which the system keeps the low eight bits, hence 255. EXPECT_EXIT
// runs InitInput in a child process, so the exit does not end the test run, and it matches the
// message against what the child writes to standard error.
TEST_P(InputFatalTest, EndsTheProcessWithMinusOne) {
  const FatalCase& c = GetParam();
  // Armed before the death test, so that the failure is also in place in the child process.
  devices_->Fail(c.step, c.times);
  EXPECT_EXIT(kit::InitInput(), ::testing::ExitedWithCode(255), std::string("Fatal: ") + c.logged);
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, so they are written without spaces and must be unique. KeyboardAcquireTwice needs
// two failures, since a single failed acquire is tolerated.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, InputFatalTest,
    ::testing::Values(FatalCase{"MouseCreate", kit::DeviceStep::kCreateMouse, 1, "The mouse device could not be created"},
                      FatalCase{"MouseFormat", kit::DeviceStep::kMouseFormat, 1, "The mouse data format could not be set"},
                      FatalCase{"MouseCooperativeLevel", kit::DeviceStep::kMouseCooperativeLevel, 1,
                                "The mouse cooperative level could not be set"},
                      FatalCase{"KeyboardCreate", kit::DeviceStep::kCreateKeyboard, 1,
                                "The keyboard device could not be created"},
                      FatalCase{"KeyboardFormat", kit::DeviceStep::kKeyboardFormat, 1,
                                "The keyboard data format could not be set"},
                      FatalCase{"KeyboardCooperativeLevel", kit::DeviceStep::kKeyboardCooperativeLevel, 1,
                                "The keyboard cooperative level could not be set"},
                      FatalCase{"KeyboardAcquireTwice", kit::DeviceStep::kAcquireKeyboard, 2,
                                "The keyboard device could not be obtained"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// The pattern fixes the order: the fatal message, then the input shut down, then the platform. The
// (.|\n)* parts let other lines stand between them.
TEST_F(InputTest, AFatalFailureShutsInputDownBeforeExiting) {
  devices_->Fail(kit::DeviceStep::kKeyboardFormat, 1);
  EXPECT_EXIT(kit::InitInput(), ::testing::ExitedWithCode(255),
              "Fatal: The keyboard data format could not be set(.|\n)*Input shut down(.|\n)*Platform shut down");
}

// --- without a keyboard device ---------------------------------------------------------

TEST_F(InputTest, WithoutADeviceBothRunsOfTheWindowStateAreRead) {
  // Input not started: the refresh reads the window system's key state.
  devices_->SetKey(kKeyLeft, true);         // run 1
  devices_->SetKey(kKeyF12, true);          // run 2
  devices_->SetKey(kKeyNumpadEnter, true);  // Enter: both Enter codes
  // This goes to the device's byte alone, so its absence from `held` shows that the table was
  // filled from the window state and not from the device.
  devices_->SetDeviceKeyByte(0x29, 0x80);     // no pair names it
  devices_->SetWindowKey(kit::kVkCapital, 0x01);  // toggled, not held
  devices_->AdvanceClock(1);
  ASSERT_EQ(kit::RefreshKeyState(), 1);
  EXPECT_EQ(kit::RefreshKeyState(), 0);  // same tick
  const auto& keys = kit::CurrentKeyStateTable().keys;
  std::vector<int> held;
  // Codes are collected in ascending order, so the expected list has to be ascending too: Return,
  // F12, keypad Enter, Left.
  for (int code = 0; code < 256; ++code) {
    if ((keys[code] & 0x80) != 0) held.push_back(code);
  }
  EXPECT_EQ(held, (std::vector<int>{kKeyReturn, kKeyF12, kKeyNumpadEnter, kKeyLeft}));
  // The window's byte is carried over with its low bit: the toggle arrives as 0x01 although,
  // without 0x80, the key does not count as held.
  EXPECT_EQ(keys[kKeyCapsLock], 0x01);
  // Of the four held codes only Left belongs to a pad row, which leaves its bit 0x2.
  EXPECT_EQ(kit::KeyboardBits(keys), 0x2);
  EXPECT_EQ(devices_->keyboard_reads(), 0);
}

// Once input is shut down the refresh goes back to the window state, as before a start, instead of
// failing for want of a device.
TEST_F(InputTest, AfterShutDownTheWindowStateIsRead) {
  Start();
  kit::EndInput();
  devices_->SetKey(kKeyLeftShift, true);
  devices_->AdvanceClock(1);
  EXPECT_EQ(kit::RefreshKeyState(), 1);
  EXPECT_NE(kit::CurrentKeyStateTable().keys[kKeyLeftShift] & 0x80, 0);
}

// --- the key-code tables --------------------------------------------------------------

TEST(KeyCodes, VirtualKeyMapHoldsTheNinetyNinePairsInOrder) {
  // Each pair's virtual key, the SDL keycode the SDL backend reads it as,
  // and its key code by the public header's name: the map is written in
  // numbers, so the two are checked against each other.
  const std::vector<std::tuple<std::int32_t, SDL_Keycode, int>> expected = {
      {'A', SDLK_a, kKeyA},
      {'B', SDLK_b, kKeyB},
      {'C', SDLK_c, kKeyC},
      {'D', SDLK_d, kKeyD},
      {'E', SDLK_e, kKeyE},
      {'F', SDLK_f, kKeyF},
      {'G', SDLK_g, kKeyG},
      {'H', SDLK_h, kKeyH},
      {'I', SDLK_i, kKeyI},
      {'J', SDLK_j, kKeyJ},
      {'K', SDLK_k, kKeyK},
      {'L', SDLK_l, kKeyL},
      {'M', SDLK_m, kKeyM},
      {'N', SDLK_n, kKeyN},
      {'O', SDLK_o, kKeyO},
      {'P', SDLK_p, kKeyP},
      {'Q', SDLK_q, kKeyQ},
      {'R', SDLK_r, kKeyR},
      {'S', SDLK_s, kKeyS},
      {'T', SDLK_t, kKeyT},
      {'U', SDLK_u, kKeyU},
      {'V', SDLK_v, kKeyV},
      {'W', SDLK_w, kKeyW},
      {'X', SDLK_x, kKeyX},
      {'Y', SDLK_y, kKeyY},
      {'Z', SDLK_z, kKeyZ},
      {'0', SDLK_0, kKey0},
      {'1', SDLK_1, kKey1},
      {'2', SDLK_2, kKey2},
      {'3', SDLK_3, kKey3},
      {'4', SDLK_4, kKey4},
      {'5', SDLK_5, kKey5},
      {'6', SDLK_6, kKey6},
      {'7', SDLK_7, kKey7},
      {'8', SDLK_8, kKey8},
      {'9', SDLK_9, kKey9},
      {kit::kVkLeft, SDLK_LEFT, kKeyLeft},
      {kit::kVkUp, SDLK_UP, kKeyUp},
      {kit::kVkRight, SDLK_RIGHT, kKeyRight},
      {kit::kVkDown, SDLK_DOWN, kKeyDown},
      {kit::kVkOemPlus, SDLK_SEMICOLON, kKeySemicolon},
      {kit::kVkOem1, SDLK_COLON, kKeyColon},
      {kit::kVkOem4, SDLK_LEFTBRACKET, kKeyLeftBracket},
      {kit::kVkOem6, SDLK_RIGHTBRACKET, kKeyRightBracket},
      {kit::kVkOem3, SDLK_AT, kKeyAt},
      {kit::kVkOem102, SDLK_BACKSLASH, kKeyBackslash},
      {kit::kVkOemComma, SDLK_COMMA, kKeyComma},
      {kit::kVkOemMinus, SDLK_MINUS, kKeyMinus},
      {kit::kVkOem5, 0xA5, kKeyYen},
      {kit::kVkOemPeriod, SDLK_PERIOD, kKeyPeriod},
      {kit::kVkOem2, SDLK_SLASH, kKeySlash},
      {kit::kVkDelete, SDLK_DELETE, kKeyDelete},
      {kit::kVkEscape, SDLK_ESCAPE, kKeyEscape},
      {kit::kVkSpace, SDLK_SPACE, kKeySpace},
      {kit::kVkBack, SDLK_BACKSPACE, kKeyBackspace},
      {kit::kVkTab, SDLK_TAB, kKeyTab},
      {kit::kVkReturn, SDLK_RETURN, kKeyReturn},
      {kit::kVkNumpad0 + 0, SDLK_KP_0, kKeyNumpad0},
      {kit::kVkNumpad0 + 1, SDLK_KP_1, kKeyNumpad1},
      {kit::kVkNumpad0 + 2, SDLK_KP_2, kKeyNumpad2},
      {kit::kVkNumpad0 + 3, SDLK_KP_3, kKeyNumpad3},
      {kit::kVkNumpad0 + 4, SDLK_KP_4, kKeyNumpad4},
      {kit::kVkNumpad0 + 5, SDLK_KP_5, kKeyNumpad5},
      {kit::kVkNumpad0 + 6, SDLK_KP_6, kKeyNumpad6},
      {kit::kVkNumpad0 + 7, SDLK_KP_7, kKeyNumpad7},
      {kit::kVkNumpad0 + 8, SDLK_KP_8, kKeyNumpad8},
      {kit::kVkNumpad0 + 9, SDLK_KP_9, kKeyNumpad9},
      {kit::kVkMultiply, SDLK_KP_MULTIPLY, kKeyMultiply},
      {kit::kVkAdd, SDLK_KP_PLUS, kKeyAdd},
      {kit::kVkSubtract, SDLK_KP_MINUS, kKeySubtract},
      {kit::kVkDecimal, SDLK_KP_PERIOD, kKeyDecimal},
      {kit::kVkDivide, SDLK_KP_DIVIDE, kKeyDivide},
      {0xFFFE, SDLK_UNKNOWN, 0},
      {kit::kVkReturn, SDLK_RETURN, kKeyNumpadEnter},
      {kit::kVkLShift, SDLK_LSHIFT, kKeyLeftShift},
      {kit::kVkRShift, SDLK_RSHIFT, kKeyRightShift},
      {kit::kVkLControl, SDLK_LCTRL, kKeyLeftControl},
      {kit::kVkRControl, SDLK_RCTRL, kKeyRightControl},
      {kit::kVkPrior, SDLK_PAGEUP, kKeyPageUp},
      {kit::kVkNext, SDLK_PAGEDOWN, kKeyPageDown},
      {kit::kVkEnd, SDLK_END, kKeyEnd},
      {kit::kVkHome, SDLK_HOME, kKeyHome},
      {kit::kVkInsert, SDLK_INSERT, kKeyInsert},
      {kit::kVkLMenu, SDLK_LALT, kKeyLeftAlt},
      {kit::kVkRMenu, SDLK_RALT, kKeyRightAlt},
      {kit::kVkScroll, SDLK_SCROLLLOCK, kKeyScrollLock},
      {kit::kVkCapital, SDLK_CAPSLOCK, kKeyCapsLock},
      {kit::kVkPause, SDLK_PAUSE, kKeyPause},
      {kit::kVkF1 + 0, SDLK_F1, kKeyF1},
      {kit::kVkF1 + 1, SDLK_F2, kKeyF2},
      {kit::kVkF1 + 2, SDLK_F3, kKeyF3},
      {kit::kVkF1 + 3, SDLK_F4, kKeyF4},
      {kit::kVkF1 + 4, SDLK_F5, kKeyF5},
      {kit::kVkF1 + 5, SDLK_F6, kKeyF6},
      {kit::kVkF1 + 6, SDLK_F7, kKeyF7},
      {kit::kVkF1 + 7, SDLK_F8, kKeyF8},
      {kit::kVkF1 + 8, SDLK_F9, kKeyF9},
      {kit::kVkF1 + 9, SDLK_F10, kKeyF10},
      {kit::kVkF1 + 10, SDLK_F11, kKeyF11},
      {kit::kVkF1 + 11, SDLK_F12, kKeyF12},
      {0xFFFF, SDLK_UNKNOWN, 0},
  };
  // The SDL keycode is looked up from each pair's virtual key, so one comparison covers the map's
  // contents, its order and the translation to SDL.
  std::vector<std::tuple<std::int32_t, SDL_Keycode, int>> actual;
  for (const kit::VirtualKeyPair& pair : kit::VirtualKeyMap()) {
    actual.emplace_back(pair.virtual_key, kit::SdlKeyForVirtualKey(pair.virtual_key), pair.key_code);
  }
  EXPECT_EQ(actual, expected);
  // The map has 101 entries: 72 pairs, the entry 0xFFFE, 27 pairs and the entry 0xFFFF. The two
  // entries with key code 0 close the runs and belong to neither, so 72 + 27 gives the 99 real
  // pairs.
  EXPECT_EQ(kit::VirtualKeyRun1().size(), 72u);
  EXPECT_EQ(kit::VirtualKeyRun2().size(), 27u);
  // The last pair before 0xFFFE and the first one after it: a run that took in the closing entry
  // or began one place off would fail here.
  EXPECT_EQ(kit::VirtualKeyRun1().back().key_code, kKeyDivide);
  EXPECT_EQ(kit::VirtualKeyRun2().front().key_code, kKeyNumpadEnter);
  // Every key of the pad state is in run 1, so it follows the window state
  // wherever an overlay runs.
  for (const Row& row : kRows) {
    for (int code : row.keys) {
      EXPECT_TRUE(std::any_of(kit::VirtualKeyRun1().begin(), kit::VirtualKeyRun1().end(),
                              [&](const kit::VirtualKeyPair& p) { return p.key_code == code; }))
          << code;
    }
  }
}

// A scancode names a place on the keyboard whatever the layout prints there, while the map above
// goes by virtual key. The answer 0 means the position has no key code, as for
// SDL_SCANCODE_UNKNOWN and F24.
TEST(KeyCodes, ScancodesTranslateByPosition) {
  // Key codes by the public header's names, as above.
  const std::pair<SDL_Scancode, int> cases[] = {
      {SDL_SCANCODE_ESCAPE, kKeyEscape},
      {SDL_SCANCODE_1, kKey1},
      {SDL_SCANCODE_0, kKey0},
      {SDL_SCANCODE_A, kKeyA},
      {SDL_SCANCODE_Z, kKeyZ},
      {SDL_SCANCODE_X, kKeyX},
      {SDL_SCANCODE_C, kKeyC},
      {SDL_SCANCODE_Q, kKeyQ},
      {SDL_SCANCODE_W, kKeyW},
      {SDL_SCANCODE_SPACE, kKeySpace},
      {SDL_SCANCODE_MINUS, kKeyMinus},
      {SDL_SCANCODE_LEFTBRACKET, kKeyLeftBracket},
      {SDL_SCANCODE_SEMICOLON, kKeySemicolon},
      {SDL_SCANCODE_APOSTROPHE, kKeyApostrophe},
      {SDL_SCANCODE_GRAVE, kKeyGrave},
      {SDL_SCANCODE_BACKSLASH, kKeyBackslash},
      {SDL_SCANCODE_SLASH, kKeySlash},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56},  // (no name in the header: OEM 102)
      {SDL_SCANCODE_INTERNATIONAL3, kKeyYen},
      {SDL_SCANCODE_KP_AT, kKeyAt},
      {SDL_SCANCODE_KP_COLON, kKeyColon},
      {SDL_SCANCODE_INTERNATIONAL2, kKeyKana},
      {SDL_SCANCODE_INTERNATIONAL4, kKeyConvert},
      {SDL_SCANCODE_INTERNATIONAL5, kKeyNoConvert},
      {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // (no name in the header: the ro key)
      {SDL_SCANCODE_KP_ENTER, kKeyNumpadEnter},
      {SDL_SCANCODE_RETURN, kKeyReturn},
      {SDL_SCANCODE_KP_0, kKeyNumpad0},
      {SDL_SCANCODE_KP_2, kKeyNumpad2},
      {SDL_SCANCODE_KP_4, kKeyNumpad4},
      {SDL_SCANCODE_KP_6, kKeyNumpad6},
      {SDL_SCANCODE_KP_8, kKeyNumpad8},
      {SDL_SCANCODE_KP_DIVIDE, kKeyDivide},
      {SDL_SCANCODE_KP_PERIOD, kKeyDecimal},
      {SDL_SCANCODE_F1, kKeyF1},
      {SDL_SCANCODE_F10, kKeyF10},
      {SDL_SCANCODE_F11, kKeyF11},
      {SDL_SCANCODE_F12, kKeyF12},
      {SDL_SCANCODE_F13, kKeyF13},
      {SDL_SCANCODE_F15, kKeyF15},
      {SDL_SCANCODE_UP, kKeyUp},
      {SDL_SCANCODE_DOWN, kKeyDown},
      {SDL_SCANCODE_LEFT, kKeyLeft},
      {SDL_SCANCODE_RIGHT, kKeyRight},
      {SDL_SCANCODE_INSERT, kKeyInsert},
      {SDL_SCANCODE_DELETE, kKeyDelete},
      {SDL_SCANCODE_HOME, kKeyHome},
      {SDL_SCANCODE_END, kKeyEnd},
      {SDL_SCANCODE_PAGEUP, kKeyPageUp},
      {SDL_SCANCODE_PAGEDOWN, kKeyPageDown},
      {SDL_SCANCODE_LSHIFT, kKeyLeftShift},
      {SDL_SCANCODE_RSHIFT, kKeyRightShift},
      {SDL_SCANCODE_LCTRL, kKeyLeftControl},
      {SDL_SCANCODE_RCTRL, kKeyRightControl},
      {SDL_SCANCODE_LALT, kKeyLeftAlt},
      {SDL_SCANCODE_RALT, kKeyRightAlt},
      {SDL_SCANCODE_PAUSE, kKeyPause},
      {SDL_SCANCODE_SCROLLLOCK, kKeyScrollLock},
      {SDL_SCANCODE_CAPSLOCK, kKeyCapsLock},
      {SDL_SCANCODE_NUMLOCKCLEAR, kKeyNumLock},
      {SDL_SCANCODE_UNKNOWN, 0},
      {SDL_SCANCODE_F24, 0},
  };
  for (const auto& [scancode, code] : cases) EXPECT_EQ(kit::KeyCodeForScancode(scancode), code) << scancode;
  // One below the first scancode and, on the next line, one past the last: both must answer 0 like
  // any position without a key code.
  EXPECT_EQ(kit::KeyCodeForScancode(static_cast<SDL_Scancode>(-1)), 0);
  EXPECT_EQ(kit::KeyCodeForScancode(SDL_NUM_SCANCODES), 0);
  // Every run-1 key code is reachable from some position, so the device
  // path answers all the keys the window-state path would.
  for (const kit::VirtualKeyPair& pair : kit::VirtualKeyRun1()) {
    const auto keys = kit::ScancodeKeys();
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const kit::ScancodeKey& k) { return k.key_code == pair.key_code; }))
        << pair.key_code;
  }
  const auto keys = kit::ScancodeKeys();
  // The table is kept in ascending scancode order, so a new entry has to go in at its place and
  // not at the end.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.scancode < b.scancode; }));
}

}  // namespace
