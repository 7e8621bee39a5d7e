// Joypads: up to eight joystick-class devices, each with a cached state
// refreshed on demand and folded into the pad state's direction and button
// bits. The devices attached at start-up are numbered in the order found;
// one attached later takes the next number, one that leaves reads as
// released and keeps its number, and one that comes back (the same system
// identity) gets its number back. Numbers never change while input runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/devices.h"
#include <actionkit.h>

namespace kit {

constexpr int kMaxJoypads = 8;
constexpr int kJoypadAxisRange = 1000;     // X and Y read -1000..1000
constexpr int kJoypadDeadZone = 2500;      // ten-thousandths of the range: 25 %
constexpr int kJoypadMappedButtons = 24;   // buttons 1..24 set bits 0x10 upward

struct JoypadRecord {
  int device = -1;        // the backend's handle while present; released by EndInput
  bool present = false;   // attached and set up; false from the moment it left
  std::int32_t system_id = -1;  // the attachment's system id while present
  std::string identity;   // kept after it left, to know it when it comes back
  bool effects = false;   // whether the vibration effects exist (nothing starts them)
  JoypadState state{};    // last successful read; zero until the first and after it left
  PadState bits = 0;      // JoypadBits(state), kept with it: the cached pad state reads only this
  std::uint32_t last_refresh = 0;
};

struct JoypadTable {
  std::array<JoypadRecord, kMaxJoypads> records{};
  int count = 0;  // numbers given, present or not
  // The system ids of the devices attached when they were last looked
  // through: an arrival notice offers only the others.
  std::vector<std::int32_t> listed;
  bool enumerated = false;  // arrivals before the start-up enumeration are its to find
};

// Opens and sets up the attached joypads in the service's order until eight
// are stored; a device failing a required step is released and skipped.
void EnumerateJoypads(InputDevices& devices, JoypadTable& table);
// A device arrived: offers every attached device not listed before, each
// one as at start-up, then numbered as above.
void JoypadsAttached(InputDevices& devices, JoypadTable& table);
// The device with this system id left: its joypad reads as released.
void JoypadRemoved(InputDevices& devices, JoypadTable& table, std::int32_t system_id);
class InputHost;

// Reads joypad `number` again when the clock moved on or it signalled a
// change. 0, or -1 when the host's message pump reported the end during a
// retry. A joypad whose device is found gone reads as released from then on.
int RefreshJoypad(InputDevices& devices, InputHost& host, JoypadTable& table, int number);
// The direction and button bits of one joypad state.
PadState JoypadBits(const JoypadState& state);
void ReacquireJoypads(InputDevices& devices, JoypadTable& table);
void ReleaseJoypads(InputDevices& devices, JoypadTable& table);

}  // namespace kit
