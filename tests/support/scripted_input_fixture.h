// The input module of a run without a window, on scripted devices, with the
// log in a folder of the test's own: the base of the keyboard and joypad
// tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "input/pad_state.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/scripted_devices.h"
#include "core/app_log.h"
#include "platform/kit_internal.h"
#include "tests/support/test_support.h"

class ScriptedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit::LogStart(dir_.path().string()));
    devices_ = kit::UseScriptedDevices();
    kit::MakeRunWithoutWindow();
  }
  void TearDown() override {
    kit::EndInput();
    kit::LogStop();
    kit::UseSdlDevices();
  }
  void Start() { ASSERT_EQ(kit::InitInput(), 0); }
  std::filesystem::path Log() const { return dir_ / "AppLog.txt"; }

  testing_support::TempDir dir_;
  kit::ScriptedDevices* devices_ = nullptr;
};
