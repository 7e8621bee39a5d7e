// The pad state: the key table, its refresh, the fixed mapping of keys to
// PadState bits, and the input module's start-up and shut-down.
//
// The input module sits below the platform layer and never calls into it: what
// it needs of the platform comes through the InputHost given to Start,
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
#include <memory>

#include "input/devices.h"
#include "input/joypad.h"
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

// Start's result when a required set-up step failed: the step's text is in
// *fatal_step and the log is left one level deeper, where the step failed,
// for the caller's fatal exit. What was set up is released by End.
constexpr int kInputFatal = -2;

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

// The input module of one run: its devices, key table and joypads. The
// platform's run owns one (the Kit); tests of the module alone make their
// own.
class InputModule {
 public:
  // `devices` is the backend this module uses, before, during and after its
  // start (the window system's key state is read through it when input is
  // not started).
  explicit InputModule(std::shared_ptr<InputDevices> devices);
  InputModule(const InputModule&) = delete;
  InputModule& operator=(const InputModule&) = delete;
  ~InputModule();

  // Starts the module: 0 started, 1 started without the keyboard's change
  // notification, -1 no input service, kInputFatal as above. Does nothing
  // (0) when it is started already.
  int Start(InputHost& host, const char** fatal_step);
  // Releases every device; nothing when not started.
  void End();
  // Another backend for a module that is not started (tests); ignored
  // while it is.
  void UseDevices(std::shared_ptr<InputDevices> devices);
  bool Started() const { return state_.service; }
  // Refreshes the key table: 1 when it was read again, 0 otherwise.
  int RefreshKeyState();
  void Reacquire();
  // What the pump learnt from the window system, as an InputNotice: change
  // flags are raised, and joypads that arrived or left are taken in or let
  // go. Ignored while input is not started.
  void TakeNotice(const InputNotice& notice);

  // GetPadState and CheckKey once the module is started: the bits of
  // `source`, and whether key `code` is held (1) or not (0).
  PadState ReadPadState(int source);
  int ReadKey(int code);
  // ReadPadState when the module is started (true), in one call:
  // GetPadState's cached path is a few dozen instructions, and a call more
  // is measurable.
  bool ReadPadStateIfStarted(int source, PadState* bits);

  // What tests look at.
  InputDevices& Devices() const { return *devices_; }
  const KeyStateTable& Table() const { return state_.table; }
  const JoypadTable& Joypads() const { return state_.joypads; }

 private:
  struct State {
    InputHost* host = nullptr;  // since Start
    bool service = false;
    bool mouse = false;
    bool keyboard = false;
    KeyStateTable table{};
    JoypadTable joypads{};
  };
  PadState ReadBits(int source);

  std::shared_ptr<InputDevices> devices_;
  State state_;
};

}  // namespace kit
