// The input module inside the real platform (SDL's offscreen driver): the
// scripted backend chosen before InitPlatform drives GetPadState, CheckKey
// and the refresh ProcessMessage makes on the window's thread.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "input/joypad.h"
#include "input/key_codes.h"
#include "input/pad_state.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/test_support.h"

namespace {

using testing_support::LogContains;
using testing_support::LogLines;
using testing_support::ScopedChdir;
using testing_support::TempDir;

class InputPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = kit::UseScriptedDevices();
    ASSERT_EQ(InitPlatform(), 0);
  }
  void TearDown() override {
    EndPlatform();
    kit::UseSdlDevices();
  }

  // CTest is meant to set this for the tier; the tests do not rely on it.
  testing_support::OffscreenKitFolders folders_;
  kit::ScriptedDevices* devices_ = nullptr;
};

TEST_F(InputPlatformTest, KeysSetBetweenFramesReachTheGame) {
  EXPECT_TRUE(kit::InputStarted());
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(GetPadState(0x1001), 0);

  devices_->SetKey(kKeyLeft, true);
  devices_->SetKey(kKeyC, true);
  devices_->AdvanceClock(1);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(GetPadState(0x1001), 0x2 | 0x40);
  EXPECT_EQ(CheckKey(kKeyEscape), 0);

  devices_->SetKey(kKeyLeft, false);
  devices_->SetKey(kKeyEscape, true);
  devices_->AdvanceClock(1);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(GetPadState(0x1001), 0x40 | 0x1000);
  EXPECT_EQ(CheckKey(kKeyEscape), 1);
}

TEST_F(InputPlatformTest, ProcessMessageRefreshesOnTheWindowThreadOnly) {
  devices_->SetKey(kKeyZ, true);
  const int before = devices_->keyboard_reads();
  std::thread other([] { ProcessMessage(); });
  other.join();
  EXPECT_EQ(devices_->keyboard_reads(), before);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(devices_->keyboard_reads(), before + 1);
  EXPECT_EQ(GetPadState(0x1000), 0x10);
}

// Input ends with the run: after EndPlatform the reads answer -1 and read
// no device, as before InitPlatform, even with keys still held.
TEST_F(InputPlatformTest, AfterTheRunEndsTheReadsAnswerMinusOne) {
  devices_->SetKey(kKeyZ, true);
  devices_->AdvanceClock(1);
  ASSERT_EQ(GetPadState(0x1000), 0x10);
  ASSERT_EQ(EndPlatform(), 0);
  const int reads = devices_->keyboard_reads();
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(0x1000), -1);
  EXPECT_EQ(CheckKey(kKeyZ), -1);
  EXPECT_FALSE(kit::InputStarted());
  EXPECT_EQ(devices_->keyboard_reads(), reads);
}

TEST_F(InputPlatformTest, StartUpAndShutDownAreLogged) {
  EndPlatform();
  const auto lines = LogLines(folders_.work() / "AppLog.txt");
  std::vector<std::string> input_lines;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.find("Input initialisation: start") != std::string::npos) inside = true;
    if (inside) input_lines.push_back(line);
    if (line.find("Input initialisation ended normally") != std::string::npos) inside = false;
  }
  const std::vector<std::string> expected = {
      "\tInput initialisation: start",
      "\t\tInput service obtained and initialised",
      "\t\tJoypad initialisation: start",
      "\t\tJoypad initialisation ended normally",
      "\t\tMouse initialisation succeeded",
      "\t\tKeyboard initialisation succeeded",
      "\t\tInput initialisation ended normally",
  };
  EXPECT_EQ(input_lines, expected);
  EXPECT_TRUE(LogContains(folders_.work() / "AppLog.txt", "Input shut down"));
  EXPECT_FALSE(kit::InputStarted());
}

}  // namespace

namespace {

TEST_F(InputPlatformTest, TheWindowStateOverlaysRunOneOnTheWindowThreadOnly) {
  devices_->SetThreadKeyState(true);
  // The device and the window system disagree on purpose.
  devices_->SetDeviceKeyByte(kKeyLeft, 0);
  devices_->SetWindowKey(kit::kVkLeft, 0x81);
  devices_->SetDeviceKeyByte(kKeyNumpadEnter, 0x80);
  devices_->SetDeviceKeyByte(kKeyReturn, 0x80);
  devices_->SetWindowKey(kit::kVkReturn, 0);
  devices_->AdvanceClock(1);
  EXPECT_EQ(GetPadState(0x1000), 0x2);
  EXPECT_EQ(CheckKey(kKeyNumpadEnter), 1);  // not in run 1: the device's value
  EXPECT_EQ(CheckKey(kKeyReturn), 0);       // run 1: the window's value
  devices_->AdvanceClock(1);
  int pad = -1;
  std::thread other([&] { pad = GetPadState(0x1000); });
  other.join();
  EXPECT_EQ(pad, 0);  // off the window's thread every code keeps the device's value
  EXPECT_EQ(kit::CurrentKeyStateTable().keys[kKeyReturn], 0x80);
}

// The platform started again with one joypad holding button 3.
void RestartWithAJoypadHoldingButton3(kit::ScriptedDevices*& devices) {
  EndPlatform();
  devices = kit::UseScriptedDevices();
  devices->AddJoypad();
  ASSERT_EQ(InitPlatform(), 0);
  devices->SetJoypadButton(0, 3, true);
  devices->AdvanceClock(1);
  ASSERT_EQ(GetPadState(1), 0x40);
}

TEST_F(InputPlatformTest, TheEndReportedDuringAJoypadRetryStopsIt) {
  ASSERT_NO_FATAL_FAILURE(RestartWithAJoypadHoldingButton3(devices_));
  devices_->FailJoypad(0, kit::JoypadStep::kRead);
  devices_->SetJoypadButton(0, 3, false);
  devices_->AdvanceClock(1);
  const int acquires = devices_->joypad_calls(0, kit::JoypadStep::kAcquire);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(GetPadState(0x1001), 0x40);  // still a mask, from the state kept
  EXPECT_EQ(devices_->joypad_calls(0, kit::JoypadStep::kAcquire), acquires);
  EXPECT_EQ(ProcessMessage(), -1);
}

// A joypad pulled out while its read is being retried: the retry's pump
// takes the removal, and the retry then leaves the device alone.
TEST_F(InputPlatformTest, ARemovalTakenDuringAJoypadRetryEndsIt) {
  ASSERT_NO_FATAL_FAILURE(RestartWithAJoypadHoldingButton3(devices_));
  devices_->DetachJoypad(0);
  SDL_Event removed{};
  removed.type = SDL_JOYDEVICEREMOVED;
  removed.jdevice.which = 0;  // the scripted joypad's system id
  ASSERT_EQ(SDL_PushEvent(&removed), 1);
  devices_->AdvanceClock(1);
  const int acquires = devices_->joypad_calls(0, kit::JoypadStep::kAcquire);
  EXPECT_EQ(GetPadState(0x1001), 0);
  EXPECT_EQ(devices_->joypad_calls(0, kit::JoypadStep::kAcquire), acquires);
  const auto lines = LogLines(folders_.work() / "AppLog.txt");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Joypad 1 removed; it reads as released until it is attached again"), 1);
}

}  // namespace
