// The input module's state, for the module's own files and for the test
// support library, which reads it and swaps the device backend.
#pragma once

#include <memory>

#include "input/devices.h"
#include "input/joypad.h"
#include "input/pad_state.h"

namespace kit {

// Everything the module holds, cleared at the start of StartInput.
struct InputState {
  InputHost* host = nullptr;        // the platform since StartInput
  InputDevices* devices = nullptr;  // the backend since StartInput
  bool service = false;
  bool mouse = false;
  bool keyboard = false;
  KeyStateTable table{};
  JoypadTable joypads{};
};
InputState& TheInputState();

// The backend the next StartInput uses, and one that was replaced while the
// started module still used it (kept alive until EndInput).
struct DeviceBackends {
  std::unique_ptr<InputDevices> selected;
  std::unique_ptr<InputDevices> retired;
};
DeviceBackends& TheDeviceBackends();

}  // namespace kit
