// The input module's interface names no window system: its headers build
// without SDL's, and the module is fed through InputNotices alone. (This
// file must include nothing that brings SDL in before the check.)
#include "input/devices.h"
#include "input/joypad.h"
#include "input/key_codes.h"
#include "input/pad_state.h"

#if defined(SDL_h_)
#error "an input module header includes SDL"
#endif

#include <gtest/gtest.h>

#include "tests/support/scripted_devices.h"

namespace {

// Notices that arrive while input is not started (the pump runs before
// InitInput and after EndInput) change nothing and reach no backend.
TEST(InputNotices, AreIgnoredWhileInputIsNotStarted) {
  auto owned = std::make_shared<kit::ScriptedDevices>();
  kit::ScriptedDevices* devices = owned.get();
  kit::InputModule input(std::move(owned));
  devices->AddJoypad();
  for (const auto kind : {kit::InputNoticeKind::kKeyChanged, kit::InputNoticeKind::kFocusLost,
                          kit::InputNoticeKind::kJoypadChanged, kit::InputNoticeKind::kJoypadAttached,
                          kit::InputNoticeKind::kJoypadRemoved}) {
    input.TakeNotice({kind, 0});
  }
  EXPECT_TRUE(devices->notices().empty());
  EXPECT_EQ(devices->joypad_calls(0, kit::JoypadStep::kOpen), 0);
  EXPECT_FALSE(input.Started());
}

}  // namespace
