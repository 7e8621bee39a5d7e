// The pad state: the key table, its refresh, the fixed mapping of keys to
// PadState bits, and the input module's start-up and shut-down.
//
// PadState layout (a set bit means pressed; keyboard and joypad OR-ed):
//   0x1 down, 0x2 left, 0x4 right, 0x8 up (arrows, keypad 2/4/6/8, stick),
//   0x10..0x2000 Z X C A S D Q W Escape Space (and joypad buttons 1..10),
//   0x4000..0x8000000 joypad buttons 11..24; bits 28..31 never set.
// An input source has bit 0x1000 for the keyboard; the rest is the joypad
// number (1..8, 0 for none).
#pragma once

#include <cstdint>
#include <span>

#include "input/devices.h"
#include <actionkit.h>

namespace kit {


// 256 bytes by key code (bit 0x80 held, other bits ignored) and the clock
// value of the last refresh.
struct KeyStateTable {
  std::uint8_t keys[256];
  std::uint32_t last_refresh;
};

// One PadState bit and the keys that set it (a second key of 0 is none).
struct PadRow {
  PadState bit;
  std::uint8_t keys[2];
};
std::span<const PadRow> PadRows();

// The keyboard part of the pad state for a key table.
PadState KeyboardBits(const std::uint8_t (&keys)[256]);

// The backend the started module uses, or null while it is not started.
InputDevices* DevicesInUse();
// The key table as the last refresh left it (for tests).
const KeyStateTable& CurrentKeyStateTable();

}  // namespace kit
