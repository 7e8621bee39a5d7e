// The pad state: the key table, its refresh, the fixed mapping of keys to
// PadState bits, and the input module's start-up and shut-down.
//
// The input module sits below the window layer and never calls into it: what
// it needs of the platform comes through the InputHost given to StartInput,
// and a required set-up step that fails is reported back, not acted on.
//
// PadState layout (a set bit means pressed; keyboard and joypad OR-ed):
//   0x1 down, 0x2 left, 0x4 right, 0x8 up (arrows, keypad 2/4/6/8, stick),
//   0x10..0x2000 Z X C A S D Q W Escape Space (and joypad buttons 1..10),
//   0x4000..0x8000000 joypad buttons 11..24; bits 28..31 never set.
// An input source has bit 0x1000 for the keyboard; the rest is the joypad
// number (1..8, 0 for none).
#pragma once

#include <cstdint>

#include "input/devices.h"
#include <actionkit.h>

namespace kit {

// What the input module asks of the platform it runs under.
class InputHost {
 public:
  // One pass of the message pump: 0, or non-zero when the program must end.
  virtual int PumpOnce() = 0;
  // Whether the caller is on the thread that owns the window.
  virtual bool OnWindowThread() = 0;
  // Brings the window to the front before the devices are set up.
  virtual void RaiseWindow() = 0;

 protected:
  ~InputHost() = default;
};

// StartInput's result when a required set-up step failed: the step's text is
// in *fatal_step and the log is left one level deeper, where the step failed,
// for the caller's fatal exit. What was set up is released by EndInput.
constexpr int kInputFatal = -2;

// Starts the input module on the selected backend: 0 started, 1 started
// without the keyboard's change notification, -1 no input service,
// kInputFatal as above. Does nothing (0) when it is started already.
int StartInput(InputHost& host, const char** fatal_step);
void EndInput();
// Refreshes the key table: 1 when it was read again, 0 otherwise.
int RefreshKeyState();
void ReacquireInput();
bool InputStarted();
// What the pump learnt from the window system, as an InputNotice: change
// flags are raised, and joypads that arrived or left are taken in or let go.
// Ignored while input is not started.
void TakeInputNotice(const InputNotice& notice);

// GetPadState and CheckKey once the module is started: the bits of
// `source`, and whether key `code` is held (1) or not (0).
PadState ReadPadState(int source);
int ReadKey(int code);
// ReadPadState when the module is started (true), in one call: GetPadState's
// cached path is a few dozen instructions, and a call more is measurable.
bool ReadPadStateIfStarted(int source, PadState* bits);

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
// The fixed mapping, in bit order.
extern const PadRow kPadRows[14];

// The keyboard part of the pad state for a key table.
PadState KeyboardBits(const std::uint8_t (&keys)[256]);

}  // namespace kit
