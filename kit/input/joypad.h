// Joypads: up to eight joystick-class devices found at start-up, each with a
// cached state refreshed on demand and folded into the pad state's direction
// and button bits.
#pragma once

#include <array>
#include <cstdint>

#include "input/devices.h"
#include <actionkit.h>

namespace kit {

constexpr int kMaxJoypads = 8;
constexpr int kJoypadAxisRange = 1000;     // X and Y read -1000..1000
constexpr int kJoypadDeadZone = 2500;      // ten-thousandths of the range: 25 %
constexpr int kJoypadMappedButtons = 24;   // buttons 1..24 set bits 0x10 upward

struct JoypadRecord {
  int device = -1;        // the backend's handle; released by EndInput
  bool effects = false;   // whether the vibration effects exist (nothing starts them)
  JoypadState state{};    // last successful read; zero until the first
  PadState bits = 0;      // JoypadBits(state), kept with it: the cached pad state reads only this
  std::uint32_t last_refresh = 0;
};

struct JoypadTable {
  std::array<JoypadRecord, kMaxJoypads> records{};
  int count = 0;
};

// Opens and sets up the attached joypads in the service's order until eight
// are stored; a device failing a required step is released and skipped.
void EnumerateJoypads(InputDevices& devices, JoypadTable& table);
class InputHost;

// Reads the joypad again when the clock moved on or it signalled a change.
// 0, or -1 when the host's message pump reported the end during a retry.
int RefreshJoypad(InputDevices& devices, InputHost& host, JoypadRecord& record);
// The direction and button bits of one joypad state.
PadState JoypadBits(const JoypadState& state);
void ReacquireJoypads(InputDevices& devices, JoypadTable& table);
void ReleaseJoypads(InputDevices& devices, JoypadTable& table);

}  // namespace kit
