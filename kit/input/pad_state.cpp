// The input module: the pad state and key checks behind GetPadState and
// CheckKey, the key table and its refresh, and StartInput/EndInput. It owns the one input state record; the devices sit
// behind the InputDevices seam (the SDL backend unless a test chose another).
//
// On the SDL backend the keyboard device answers every key code by key
// position. SDL keeps no per-thread key state, so the window-system overlay of
// the refresh is skipped there and the device's values stand for all 256 key
// codes; a backend that has such a state (the scripted one, on request) gets
// the overlay on the window's thread.
#include "input/pad_state.h"

#include <cstring>

#include "input/input_state.h"
#include "input/joypad.h"
#include "input/key_codes.h"
#include "core/app_log.h"

namespace kit {

const PadRow kPadRows[14] = {
    {kPadDown, {kKeyDown, kKeyNumpad2}},
    {kPadLeft, {kKeyLeft, kKeyNumpad4}},
    {kPadRight, {kKeyRight, kKeyNumpad6}},
    {kPadUp, {kKeyUp, kKeyNumpad8}},
    {kPadButton1, {kKeyZ, 0}},
    {kPadButton2, {kKeyX, 0}},
    {kPadButton3, {kKeyC, 0}},
    {kPadButton4, {kKeyA, 0}},
    {kPadButton5, {kKeyS, 0}},
    {kPadButton6, {kKeyD, 0}},
    {kPadButton7, {kKeyQ, 0}},
    {kPadButton8, {kKeyW, 0}},
    {kPadButton9, {kKeyEscape, 0}},
    {kPadButton10, {kKeySpace, 0}},
};

InputState& TheInputState() {
  static auto* state = new InputState;  // never destroyed: used at exit
  return *state;
}

namespace {

constexpr int kKeyboardBufferEntries = 100;

InputState& State() { return TheInputState(); }

bool Held(std::uint8_t byte) { return (byte & 0x80) != 0; }

int RefreshFromDevice(InputDevices& devices, KeyStateTable& table) {
  const std::uint32_t now = devices.Clock();
  if (now == table.last_refresh && !devices.KeyboardChangeSignalled()) return 0;
  if (!devices.ReadKeyboard(table.keys)) {
    // The read fails while the keyboard is not acquired; the table stays and
    // the last refresh does not move, so the next call tries again.
    if (!devices.AcquireKeyboard()) return 0;
    if (!devices.ReadKeyboard(table.keys)) return 0;
  }
  table.last_refresh = now;
  if (devices.KeyboardChangeSignalled()) devices.ResetKeyboardChange();
  if (devices.HasThreadKeyState() && State().host->OnWindowThread()) {
    for (const VirtualKeyPair& pair : VirtualKeyRun1()) {
      table.keys[pair.key_code] = devices.WindowKeyState(pair.virtual_key);
    }
  }
  return 1;
}

int RefreshFromWindowSystem(InputDevices& devices, KeyStateTable& table) {
  const std::uint32_t now = devices.Clock();
  if (now == table.last_refresh) return 0;
  table.last_refresh = now;
  std::memset(table.keys, 0, sizeof table.keys);
  for (const VirtualKeyPair& pair : VirtualKeyMap()) {
    if (pair.virtual_key == kVirtualKeySeparator || pair.virtual_key == kVirtualKeyEnd) continue;
    table.keys[pair.key_code] = devices.WindowKeyState(pair.virtual_key);
  }
  return 1;
}

// Keyboard set-up, step by step; a required step that fails gives
// kInputFatal with its text in *fatal_step.
int SetUpKeyboard(InputDevices& devices, InputState& s, const char** fatal_step) {
  auto fatal = [&](const char* step) {
    *fatal_step = step;
    return kInputFatal;
  };
  if (!devices.CreateKeyboard()) return fatal("The keyboard device could not be created");
  s.keyboard = true;
  if (!devices.SetKeyboardFormat()) return fatal("The keyboard data format could not be set");
  if (!devices.SetKeyboardCooperativeLevel()) return fatal("The keyboard cooperative level could not be set");
  if (!devices.SetKeyboardBufferSize(kKeyboardBufferEntries)) {
    LogWrite("The keyboard buffer size property could not be set\n");
  }
  if (!devices.RegisterKeyboardNotification()) {
    // Start-up still succeeds: the keyboard is acquired by its first refresh
    // and, with nothing signalled, read once per clock tick.
    LogWrite("Keyboard event set-up failed\n");
    return 1;
  }
  if (!devices.AcquireKeyboard() && !devices.AcquireKeyboard()) {
    return fatal("The keyboard device could not be obtained");
  }
  s.table.last_refresh = devices.Clock();
  LogWrite("Keyboard initialisation succeeded\n");
  return 0;
}

}  // namespace

PadState KeyboardBits(const std::uint8_t (&keys)[256]) {
  PadState bits = 0;
  for (const PadRow& row : kPadRows) {
    if (Held(keys[row.keys[0]]) || (row.keys[1] != 0 && Held(keys[row.keys[1]]))) bits |= row.bit;
  }
  return bits;
}

int StartInput(InputHost& host, const char** fatal_step) {
  InputState& s = State();
  if (s.service) return 0;
  s = InputState{};
  s.host = &host;
  s.devices = &SelectedDevices();
  InputDevices& devices = *s.devices;

  LogWrite("Input initialisation: start\n");
  LogNest nest;
  if (!devices.CreateService()) {
    LogWrite("The input service could not be obtained\n");
    s.devices = nullptr;
    return -1;
  }
  if (!devices.InitializeService()) {
    LogWrite("The input service could not be initialised\n");
    devices.ReleaseService();
    s.devices = nullptr;
    return -1;
  }
  s.service = true;
  LogWrite("Input service obtained and initialised\n");

  host.RaiseWindow();
  host.PumpOnce();

  EnumerateJoypads(devices, s.joypads);

  const char* mouse_failure = nullptr;
  if (!devices.CreateMouse()) {
    mouse_failure = "The mouse device could not be created";
  } else {
    s.mouse = true;
    if (!devices.SetMouseFormat()) {
      mouse_failure = "The mouse data format could not be set";
    } else if (!devices.SetMouseCooperativeLevel()) {
      mouse_failure = "The mouse cooperative level could not be set";
    }
  }
  if (mouse_failure != nullptr) {
    *fatal_step = mouse_failure;
    nest.Keep();
    return kInputFatal;
  }
  LogWrite("Mouse initialisation succeeded\n");

  const int keyboard = SetUpKeyboard(devices, s, fatal_step);
  if (keyboard == kInputFatal) nest.Keep();
  if (keyboard != 0) return keyboard;
  LogWrite("Input initialisation ended normally\n");
  return 0;
}

void EndInput() {
  InputState& s = State();
  if (!s.service) {
    DropRetiredDevices();
    return;
  }
  InputDevices& devices = *s.devices;
  LogWrite("Input shut down\n");
  ReleaseJoypads(devices, s.joypads);
  if (s.keyboard) {
    devices.UnacquireKeyboard();
    devices.ReleaseKeyboard();
  }
  if (s.mouse) {
    devices.UnacquireMouse();
    devices.ReleaseMouse();
  }
  devices.ReleaseService();
  s.service = false;
  s.keyboard = false;
  s.mouse = false;
  s.devices = nullptr;
  s.host = nullptr;
  DropRetiredDevices();
}

int RefreshKeyState() {
  InputState& s = State();
  if (s.keyboard) return RefreshFromDevice(*s.devices, s.table);
  return RefreshFromWindowSystem(s.devices != nullptr ? *s.devices : SelectedDevices(), s.table);
}

void ReacquireInput() {
  InputState& s = State();
  if (!s.service) return;
  ReacquireJoypads(*s.devices, s.joypads);
  if (s.keyboard) {
    s.devices->UnacquireKeyboard();
    s.devices->AcquireKeyboard();
  }
}

bool InputStarted() { return State().service; }

void TakeInputNotice(const InputNotice& notice) {
  InputState& s = State();
  if (s.devices == nullptr) return;
  s.devices->Notice(notice);
  if (!s.service) return;
  if (notice.kind == InputNoticeKind::kJoypadAttached) JoypadsAttached(*s.devices, s.joypads);
  if (notice.kind == InputNoticeKind::kJoypadRemoved) JoypadRemoved(*s.devices, s.joypads, notice.device);
}

namespace {

// ReadPadState's work, inlined into both ways in.
inline PadState ReadBits(InputState& s, int source) {
  PadState mask = 0;
  // The joypad number is what is left with the keyboard bit cleared.
  const unsigned number = static_cast<unsigned>(source) & ~static_cast<unsigned>(kInputKeyboard);
  if (number >= 1 && number <= static_cast<unsigned>(s.joypads.count)) {
    RefreshJoypad(*s.devices, *s.host, s.joypads, static_cast<int>(number));
    mask |= s.joypads.records[number - 1].bits;  // 0 while the joypad is away
  }
  if ((source & kInputKeyboard) != 0) {
    RefreshKeyState();
    mask |= KeyboardBits(s.table.keys);
  }
  return mask;
}

}  // namespace

bool ReadPadStateIfStarted(int source, PadState* bits) {
  InputState& s = State();
  if (!s.service) return false;
  *bits = ReadBits(s, source);
  return true;
}

PadState ReadPadState(int source) { return ReadBits(State(), source); }

int ReadKey(int code) {
  InputState& s = State();
  RefreshKeyState();
  // Codes outside the table name no key.
  if (code < 0 || code > 255) return 0;
  return (s.table.keys[code] & 0x80) != 0 ? 1 : 0;
}

}  // namespace kit
